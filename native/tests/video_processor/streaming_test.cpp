// The loop streaming engine with the real ffmpeg on tiny clips, and with
// decoder doubles for the byte streams a clip cannot easily produce.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "children/children.hpp"
#include "support.hpp"
#include "video_processor/testing.hpp"
#include "video_processor/video_processor.hpp"

namespace video_processor {
namespace {

using namespace testing;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Width and height from a JPEG's baseline frame header.
std::pair<int, int> jpeg_size(const std::vector<std::uint8_t>& jpeg) {
  // Scans for the first 0xFF 0xC0 pair, the baseline start-of-frame marker. The bound i + 8 < size
  // keeps bytes i+5 through i+8 in range. Both values are big-endian: height sits at i+5..i+6 and
  // width at i+7..i+8, and the pair comes back as {width, height}. For a marker at index 100, the
  // width is read from bytes 107 and 108.
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return {jpeg[i + 7] << 8 | jpeg[i + 8], jpeg[i + 5] << 8 | jpeg[i + 6]};
  }
  // This is reached when there is no baseline frame header, including any input shorter than 9
  // bytes.
  return {0, 0};
}

// Signal 0 only checks whether the process exists. Any error other than ESRCH, such as EPERM,
// still means the process exists. A child that has ended but was not reaped still exists, so a
// false result means the process was both killed and reaped.
bool process_alive(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The clips and scratch folder are made once for the whole suite. Every test starts and ends with
// no streaming task running and an empty frame queue, so batches cannot leak from one test into
// the next.
class StreamingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // This must run before any real ffmpeg child is spawned, since children inherit standard
    // input.
    detach_standard_input();
    // The folder is held by a raw static pointer so that both clips outlive every test. It is
    // freed in TearDownTestSuite.
    dir = new ScratchDir();
    // 3 frames a pass, and a clip of another size.
    short_clip = make_clip(*dir, "short.avi", "64x48", "10", "0.3");
    // It differs in size from the short clip, so a frame's width shows which clip a run actually
    // played.
    other_clip = make_clip(*dir, "other.avi", "80x60", "10", "0.3");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    // An ASSERT here ends the test early if a task from an earlier test is still running and could
    // still push batches.
    ASSERT_TRUE(wait_idle());
    drain_queue();
  }
  void TearDown() override {
    // The stop comes first so that endless runs end. The wait comes next, and the drain comes
    // last, so nothing queued by this test reaches the next one.
    stop_video_stream();
    EXPECT_TRUE(wait_idle()) << "a streaming task did not end";
    drain_queue();
  }

  // An ASSERT inside a helper only returns from the helper. The calling test goes on after a
  // failed load or start, but the failure is still recorded.
  static void load(const std::string& path) { ASSERT_TRUE(load_video_file(path).ok()) << path; }
  static void start() { ASSERT_TRUE(start_video_stream().ok()); }
  // Batches are fetched inside the wait predicate, so the bounded queue keeps getting emptied
  // while the task runs and drops nothing. Order of arrival is kept.
  static std::vector<FrameBatch> fetch_until_idle() {
    std::vector<FrameBatch> batches;
    wait_until([&] {
      while (auto batch = get_video_frame_batch()) batches.push_back(std::move(*batch));
      return running_stream_tasks() == 0;
    });
    // This catches batches pushed between the last fetch and the moment the task count reached
    // zero.
    for (auto& rest : drain_queue()) batches.push_back(std::move(rest));
    return batches;
  }

  static ScratchDir* dir;
  static std::string short_clip, other_clip;
};
ScratchDir* StreamingTest::dir = nullptr;
std::string StreamingTest::short_clip, StreamingTest::other_clip;

// The run is done twice to show that a start after a completed run resets the pass count and frame
// numbering.
TEST_F(StreamingTest, LoopCountThreePlaysThreePassesThenStartsAnewFromPassZero) {
  load(short_clip);
  set_video_loop_settings(3, true);
  for (int run = 0; run < 2; ++run) {
    CaptureStdout();
    start();
    // The reset to pass 0 is visible right after start returns, before the task has produced
    // anything.
    EXPECT_EQ(get_video_stream_status().current_loop, 0u);
    EXPECT_TRUE(get_video_stream_status().is_playing);
    std::vector<FrameBatch> batches = fetch_until_idle();
    EXPECT_EQ(lines_of(GetCapturedStdout()),
              (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 3", "Completed loop 2 of 3",
                                        "Completed loop 3 of 3", "Video streaming completed"}));

    StreamStatus status = get_video_stream_status();
    EXPECT_FALSE(status.is_playing);
    EXPECT_EQ(status.current_loop, 3u);
    // After the run ends, time, buffer health and fps go back to zero, while current_loop keeps
    // the final pass count.
    EXPECT_EQ(status.current_time, 0.0);
    EXPECT_EQ(status.buffer_health, 0.0f);
    EXPECT_EQ(status.actual_fps, 0.0);
    EXPECT_EQ(status.loop_count, 3u);

    // Three frames a pass times three passes gives nine batches per run.
    ASSERT_EQ(batches.size(), 9u) << "run " << run;
    for (std::size_t i = 0; i < batches.size(); ++i) {
      const FrameBatch& batch = batches[i];
      ASSERT_EQ(batch.frames.size(), 1u);
      EXPECT_EQ(batch.total_frames, 1u);
      // For example, i = 4 is the second frame of pass 1: sequence_id 1 and timestamp 1 / 10 = 0.1
      // at 10 fps.
      EXPECT_EQ(batch.sequence_id, i % 3) << "numbering restarts with every pass";
      const VideoFrame& frame = batch.frames[0];
      EXPECT_DOUBLE_EQ(frame.timestamp, static_cast<double>(i % 3) / 10.0);
      // The clip's probed size, not the size of the JPEG the decoder made of it.
      EXPECT_EQ(frame.width, 64u);
      EXPECT_EQ(frame.height, 48u);
      // The decoder scales to 640 wide and keeps the aspect ratio, so 64x48 becomes 640x480.
      EXPECT_EQ(jpeg_size(frame.data), (std::pair<int, int>{640, 480}));
      ASSERT_GE(frame.data.size(), 4u);
      // Every image must start with the JPEG SOI marker FF D8 and end with the EOI marker FF D9.
      EXPECT_EQ(frame.data[0], 0xFF);
      EXPECT_EQ(frame.data[1], 0xD8);
      EXPECT_EQ(frame.data[frame.data.size() - 2], 0xFF);
      EXPECT_EQ(frame.data.back(), 0xD9);
    }
  }
  // The metrics add up across both runs and are not reset by a start.
  PerformanceMetrics metrics = get_performance_metrics();
  EXPECT_GE(metrics.frames_processed, 1u);
  EXPECT_GT(metrics.average_encode_time, 0.0);
  EXPECT_EQ(metrics.buffer_size, 0u);
  EXPECT_EQ(metrics.memory_usage, 0u);
}

// A loop count of 0 means the passes repeat without end, shown as "∞" in the printed lines.
TEST_F(StreamingTest, LoopCountZeroRepeatsUntilStopped) {
  load(short_clip);
  set_video_loop_settings(0, true);
  CaptureStdout();
  start();
  // The result is kept and asserted only after the stop and the stdout capture. That way a timeout
  // still stops the task and ends the capture before the test returns.
  bool two_passes = wait_until([] { return get_video_stream_status().current_loop >= 2; });
  stop_video_stream();
  ASSERT_TRUE(wait_idle());
  auto lines = lines_of(GetCapturedStdout());
  ASSERT_TRUE(two_passes);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "Video streaming started");
  EXPECT_EQ(lines[1], "Completed loop 1 of ∞");
  EXPECT_EQ(lines[2], "Completed loop 2 of ∞");
  EXPECT_EQ(lines.back(), "Video streaming completed");
  // The middle lines must be numbered without gaps from 1.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], fmt::format("Completed loop {} of ∞", i));
  // The stopped pass counts too.
  EXPECT_EQ(get_video_stream_status().current_loop, lines.size() - 2);
}

// The same checks are run once with stop and once with pause.
TEST_F(StreamingTest, StopOrPauseDuringTheSecondPassCountsThatPass) {
  load(short_clip);
  set_video_loop_settings(5, true);
  for (bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "pause" : "stop");
    // The double is scoped to each iteration, so PATH is restored before the next one.
    DecoderDouble decoder("decoder_endless_after_first_pass");
    start();
    // One image of pass 0, then two of pass 1.
    ASSERT_TRUE(wait_until([] { return FRAME_QUEUE().lock()->size() >= 3; }));
    // Three images means one from pass 0 and two from pass 1, so the run is inside pass index 1.
    EXPECT_EQ(get_video_stream_status().current_loop, 1u);
    // is_playing turns false at once, before the task itself has ended.
    if (pause) pause_video_stream();
    else stop_video_stream();
    EXPECT_FALSE(get_video_stream_status().is_playing);
    ASSERT_TRUE(wait_idle());
    StreamStatus status = get_video_stream_status();
    EXPECT_FALSE(status.is_playing);
    // The interrupted pass 1 still counts, which takes current_loop from 1 to 2.
    EXPECT_EQ(status.current_loop, 2u);
    EXPECT_EQ(status.current_time, 0.0);
    EXPECT_EQ(status.buffer_health, 0.0f);
    EXPECT_EQ(status.actual_fps, 0.0);

    // Batches queued before the stop are still delivered, then nothing.
    auto batches = drain_queue();
    ASSERT_GE(batches.size(), 3u);
    // The literal is split because the "f" of "first" is a hex digit and would otherwise extend
    // the \xD8 escape.
    EXPECT_EQ(std::string(batches[0].frames[0].data.begin(), batches[0].frames[0].data.end()), "\xFF\xD8"
                                                                                               "first pass\xFF\xD9");
    // Numbering restarts with pass 1.
    EXPECT_EQ(batches[1].sequence_id, 0u);
    EXPECT_EQ(batches[2].sequence_id, 1u);
    EXPECT_FALSE(get_video_frame_batch().has_value());

    // No resume: a new start plays from the first frame of pass 0.
    start();
    EXPECT_EQ(get_video_stream_status().current_loop, 0u);
    std::optional<FrameBatch> first;
    // The batch is assigned inside the predicate so the one that ended the wait is kept.
    ASSERT_TRUE(wait_until([&] { return (first = get_video_frame_batch()).has_value(); }));
    EXPECT_EQ(first->sequence_id, 0u);
    EXPECT_EQ(first->frames[0].timestamp, 0.0);
    stop_video_stream();
    ASSERT_TRUE(wait_idle());
    drain_queue();
  }
}

TEST_F(StreamingTest, SettingsAndLoadsDuringARunLeaveTheRunAsItStarted) {
  load(short_clip);
  set_video_loop_settings(2, true);
  CaptureStdout();
  start();
  // The new count shows in the status at once, but the running task keeps the count of 2 it
  // started with.
  set_video_loop_settings(7, false);
  EXPECT_EQ(get_video_stream_status().loop_count, 7u);
  auto other = load_video_file(other_clip);
  ASSERT_TRUE(other.ok());
  // The status duration follows the newly loaded clip, even though the running task keeps the old
  // one.
  EXPECT_EQ(get_video_stream_status().duration, other->duration);
  EXPECT_TRUE(get_video_stream_status().is_playing);

  std::vector<FrameBatch> batches = fetch_until_idle();
  EXPECT_EQ(lines_of(GetCapturedStdout()),
            (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 2", "Completed loop 2 of 2",
                                      "Video streaming completed"}));
  // Two passes times three frames gives six batches.
  ASSERT_EQ(batches.size(), 6u);
  for (const auto& batch : batches) EXPECT_EQ(batch.frames[0].width, 64u) << "the run keeps the clip it started with";
}

TEST_F(StreamingTest, StartWhileStreamingChangesNothing) {
  load(short_clip);
  set_video_loop_settings(1, true);
  DecoderDouble decoder("decoder_endless");
  start();
  // Waiting for a full buffer means the run is well under way before the second start.
  ASSERT_TRUE(wait_until([] { return get_video_stream_status().buffer_health == 1.0f; }));
  CaptureStdout();
  // The start goes through the command layer, so both the JSON reply and the absence of a printed
  // line are checked.
  Reply reply = call("start_video_stream");
  std::string printed = GetCapturedStdout();
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  EXPECT_EQ(printed, "");
  StreamStatus status = get_video_stream_status();
  EXPECT_TRUE(status.is_playing);
  EXPECT_EQ(status.current_loop, 0u);
  EXPECT_EQ(status.buffer_health, 1.0f);
  EXPECT_EQ(running_stream_tasks(), 1u);
  // A single log line means no second decoder was spawned.
  EXPECT_EQ(decoder.log_lines().size(), 1u);
}

// Each case names a double script and lists, in order, the exact image bytes the engine must cut
// from that double's output.
struct DoubleCase {
  const char* script;
  std::vector<std::string> images;
};

// This makes gtest print a case as its script name.
void PrintTo(const DoubleCase& c, std::ostream* out) { *out << c.script; }

class DecoderOutputTest : public StreamingTest, public ::testing::WithParamInterface<DoubleCase> {};

TEST_P(DecoderOutputTest, IsCutIntoImages) {
  load(short_clip);
  set_video_loop_settings(1, true);
  std::vector<FrameBatch> batches;
  std::string printed, errors;
  {
    // The scope ends the double before the checks run, so PATH is back to normal; both captures
    // also end inside the scope.
    DecoderDouble decoder(GetParam().script);
    CaptureStdout();
    CaptureStderr();
    start();
    batches = fetch_until_idle();
    errors = GetCapturedStderr();
    printed = GetCapturedStdout();
  }
  std::vector<std::string> images;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // Within the single pass, sequence ids run 0, 1, 2 and so on.
    EXPECT_EQ(batches[i].sequence_id, i);
    const auto& data = batches[i].frames[0].data;
    images.emplace_back(data.begin(), data.end());
  }
  EXPECT_EQ(images, GetParam().images);
  // The decoder's own messages are discarded; a missing camera is not reported.
  EXPECT_EQ(errors, "");
  // The whole of stdout is compared, including each trailing newline.
  EXPECT_EQ(printed, "Video streaming started\nCompleted loop 1 of 1\nVideo streaming completed\n");
  EXPECT_EQ(get_video_stream_status().current_loop, 1u);
}

// The literals are split before "A" and "B" because these are hex digits that would extend \xD8.
// Each test case is named after its script.
INSTANTIATE_TEST_SUITE_P(Doubles, DecoderOutputTest,
                         ::testing::Values(DoubleCase{"decoder_garbage_first", {"\xFF\xD8IMG1\xFF\xD9"}},
                                           DoubleCase{"decoder_split_image",
                                                      {"\xFF\xD8PARTONE\xFF\xD9", "\xFF\xD8TWO\xFF\xD9"}},
                                           DoubleCase{"decoder_two_images",
                                                      {"\xFF\xD8"
                                                       "A\xFF\xD9",
                                                       "\xFF\xD8"
                                                       "B\xFF\xD9"}}),
                         [](const auto& test_case) { return std::string(test_case.param.script); });

// The double writes its arguments to the log, one per line. -re reads at the clip's own rate,
// scale=640:-1 sets the width to 640 and keeps the aspect ratio, and image2pipe to "-" sends MJPEG
// images to stdout.
TEST_F(StreamingTest, DecoderGetsItsArgumentsWithOneThread) {
  load(short_clip);
  set_video_loop_settings(1, true);
  DecoderDouble decoder("decoder_two_images");
  start();
  fetch_until_idle();
  EXPECT_EQ(decoder.log_lines(),
            (std::vector<std::string>{"-re", "-i", short_clip, "-threads", "1", "-vf", "scale=640:-1", "-c:v", "mjpeg",
                                      "-q:v", "5", "-f", "image2pipe", "-"}));
}

TEST_F(StreamingTest, MissingDecoderEndsTheRunAndTheNextStartTriesAgain) {
  load(short_clip);
  set_video_loop_settings(0, true);
  {
    // With an empty script, PATH holds only the scratch folder, so spawning ffmpeg fails with
    // ENOENT.
    DecoderDouble missing("");
    CaptureStdout();
    CaptureStderr();
    start();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(GetCapturedStderr(), "Failed to start ffmpeg (ffmpeg) for video processing: No such file or directory\n");
    // The start and end lines are still printed, but no pass line is.
    EXPECT_EQ(GetCapturedStdout(), "Video streaming started\nVideo streaming completed\n");
  }
  StreamStatus status = get_video_stream_status();
  EXPECT_FALSE(status.is_playing);
  // A run whose decoder never started completes no pass.
  EXPECT_EQ(status.current_loop, 0u);
  EXPECT_EQ(status.end_reason, "Failed to start ffmpeg (ffmpeg) for video processing: No such file or directory");

  // The missing double is gone by now, so the new one sets PATH from the restored value.
  set_video_loop_settings(1, true);
  DecoderDouble decoder("decoder_two_images");
  start();
  // The start clears the previous reason synchronously.
  EXPECT_EQ(get_video_stream_status().end_reason, std::nullopt) << "a start clears the reason";
  EXPECT_EQ(fetch_until_idle().size(), 2u);
  EXPECT_EQ(get_video_stream_status().end_reason, std::nullopt) << "a run that played ends without one";
}

// A pass that gives no picture ends even an endless loop, with the reason in
// the status and once on standard error, instead of restarting the decoder.
TEST_F(StreamingTest, APassWithoutPicturesEndsTheLoopWithItsReason) {
  // Even with the endless setting, a pass without pictures must end the run.
  set_video_loop_settings(0, true);
  {
    SCOPED_TRACE("decoder that says nothing");
    load(short_clip);
    DecoderDouble decoder("decoder_no_image");
    CaptureStdout();
    CaptureStderr();
    start();
    ASSERT_TRUE(wait_idle());
    const std::string reason = "The clip gave no pictures: ffmpeg ended with exit status: 1";
    EXPECT_EQ(GetCapturedStderr(), reason + "\n");
    EXPECT_EQ(GetCapturedStdout(), "Video streaming started\nVideo streaming completed\n");
    // One log line is one decoder spawn, which shows the endless loop did not retry.
    EXPECT_EQ(decoder.log_lines().size(), 1u) << "one decoder start";
    StreamStatus status = get_video_stream_status();
    EXPECT_FALSE(status.is_playing);
    EXPECT_EQ(status.current_loop, 0u);
    EXPECT_EQ(status.end_reason, reason);
  }
  {
    SCOPED_TRACE("clip removed after the first pass");
    // A copy is used so that removing it leaves the suite's clip intact.
    std::string clip = dir->file("removed.avi");
    fs::copy_file(short_clip, clip, fs::copy_options::overwrite_existing);
    load(clip);
    start();
    // Removal comes after pass 0 completes, so the next pass's decoder cannot open the file.
    ASSERT_TRUE(wait_until([] { return get_video_stream_status().current_loop >= 1; }));
    fs::remove(clip);
    ASSERT_TRUE(wait_idle());
    // The reply JSON is read to check that the reason carries the clip path as a string.
    auto status = parse_json(call("get_video_stream_status").json);
    EXPECT_FALSE(status["is_playing"].boolean());
    EXPECT_EQ(status["end_reason"].string(), "The clip gave no pictures: " + clip + ": No such file or directory");
  }
  // Stopping is no failure, and the reason goes with it.
  stop_video_stream();
  EXPECT_EQ(get_video_stream_status().end_reason, std::nullopt);
}

TEST_F(StreamingTest, FullQueueDropsItsOldestBatchesAndTheRunEndsWithNobodyFetching) {
  load(short_clip);
  set_video_loop_settings(1, true);
  DecoderDouble decoder("decoder_many_images");
  start();
  // No one fetches, yet the task ends: a full queue drops batches rather than blocking.
  ASSERT_TRUE(wait_idle()) << "the task waited for a reader";
  // The double gives 40 images. The queue keeps its bound of 30, so the 10 oldest are dropped.
  EXPECT_EQ(get_video_stream_status().frames_dropped, 10u);
  EXPECT_EQ(get_performance_metrics().frames_dropped, 0u) << "only the stream status counts drops";

  {
    // A fetch only tries the lock: with it held, no batch, though 30 wait.
    auto held = FRAME_QUEUE().lock();
    // The fetch runs on another thread while this scope keeps the lock. get() returns before the
    // lock is released.
    auto fetched = std::async(std::launch::async, [] { return call("get_video_frame_batch"); });
    EXPECT_EQ(fetched.get().json, "null");
  }

  // The newest 30 remain, in order.
  std::vector<FrameBatch> batches = drain_queue();
  ASSERT_EQ(batches.size(), frame_queue_bound);
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // For example, i = 0 is the batch with sequence 10, carrying "frame 10" between its two-byte
    // markers.
    EXPECT_EQ(batches[i].sequence_id, i + 10);
    EXPECT_EQ(std::string(batches[i].frames[0].data.begin() + 2, batches[i].frames[0].data.end() - 2),
              fmt::format("frame {}", i + 10));
  }

  // A new run counts its own drops.
  DecoderDouble two("decoder_two_images");
  start();
  // A start resets the drop count synchronously.
  EXPECT_EQ(get_video_stream_status().frames_dropped, 0u);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(get_video_stream_status().frames_dropped, 0u);
}

TEST_F(StreamingTest, StoppedPassKillsAndReapsTheDecoder) {
  load(short_clip);
  set_video_loop_settings(0, true);
  DecoderDouble decoder("decoder_endless");
  start();
  ASSERT_TRUE(wait_until([] { return get_video_stream_status().buffer_health == 1.0f; }));
  ASSERT_EQ(decoder.log_lines().size(), 1u);
  // The endless double logs its pid as its one line.
  int pid = std::stoi(decoder.log_lines()[0]);
  EXPECT_TRUE(process_alive(pid));
  stop_video_stream();
  ASSERT_TRUE(wait_idle());
  // Because process_alive counts unreaped children as alive, false means the decoder was both
  // killed and reaped.
  EXPECT_FALSE(process_alive(pid)) << "the decoder was left running or unreaped";
  // The stopped pass counts as one.
  EXPECT_EQ(get_video_stream_status().current_loop, 1u);
}

TEST_F(StreamingTest, TightStopStartLoopLeavesOneStreamingTask) {
  load(short_clip);
  set_video_loop_settings(0, true);
  DecoderDouble decoder("decoder_endless");
  // There are 25 rounds of start followed by stop or pause. Each start retires the run before it.
  for (int i = 0; i < 25; ++i) {
    start();
    if (i % 2) pause_video_stream();
    else stop_video_stream();
  }
  start();
  // Retired runs end at their next read; the newest one goes on.
  ASSERT_TRUE(wait_until([] { return running_stream_tasks() == 1; }));
  StreamStatus status = get_video_stream_status();
  EXPECT_TRUE(status.is_playing) << "an old run's end cleared the newer run";
  ASSERT_TRUE(wait_until([] { return get_video_stream_status().buffer_health == 1.0f; }));

  // Each log line is one decoder's pid, so exactly one live pid means every retired run's decoder
  // is gone.
  int alive = 0;
  for (const auto& line : decoder.log_lines()) alive += process_alive(std::stoi(line));
  EXPECT_EQ(alive, 1);

  // From now on only the newest run's batches arrive, numbered without gaps.
  drain_queue();
  std::vector<std::uint64_t> sequence;
  ASSERT_TRUE(wait_until([&] {
    if (auto batch = get_video_frame_batch()) sequence.push_back(batch->sequence_id);
    return sequence.size() == 5;
  }));
  // Each id must be one more than the one before it.
  for (std::size_t i = 1; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], sequence[i - 1] + 1);

  stop_video_stream();
  ASSERT_TRUE(wait_idle());
  // After the last stop, no decoder from any round remains.
  for (const auto& line : decoder.log_lines()) EXPECT_FALSE(process_alive(std::stoi(line))) << line;
}

// A decoder gives its first output only some tenths of a second after it
// starts; a stop must not wait for it. This one never gives any, so a decoder
// that only a read could end would outlive its run for good.
TEST_F(StreamingTest, StopsAndPausesEndADecoderThatHasGivenNothingYet) {
  load(short_clip);
  set_video_loop_settings(0, true);
  DecoderDouble decoder("decoder_silent");
  for (std::size_t i = 0; i < 20; ++i) {
    // The count is taken before the start, so growth in the log shows that this round's decoder is
    // running.
    std::size_t spawned = decoder.log_lines().size();
    start();
    // Now and then the stop comes once the decoder runs; otherwise it may come before.
    if (i % 4 == 0) {
      ASSERT_TRUE(wait_until([&] { return decoder.log_lines().size() > spawned; }));
    }
    if (i % 2) {
      pause_video_stream();
    } else {
      stop_video_stream();
    }
  }
  EXPECT_TRUE(wait_idle()) << running_stream_tasks() << " streaming tasks still wait for their decoder";
  // The test also waits until test_support's list of live children is empty.
  EXPECT_TRUE(wait_until([] { return test_support::live_children().empty(); }));
  ASSERT_FALSE(decoder.log_lines().empty());
  for (const auto& line : decoder.log_lines()) EXPECT_FALSE(process_alive(std::stoi(line))) << line;
}

// The task body on its own, with records of the test's making.
StreamTask direct_task(std::uint64_t run, std::uint64_t newest, double fps) {
  // The task gets its own flag, run counters, status and metrics rather than the processor's, so
  // the task body can be run directly on the test thread. A run lower than newest marks it as
  // retired.
  StreamTask task;
  task.program = "ffmpeg";
  task.clip_path = "clip";
  task.is_streaming = std::make_shared<std::atomic<bool>>(true);
  task.run = run;
  task.newest_run = std::make_shared<std::atomic<std::uint64_t>>(newest);
  task.stream_status = std::make_shared<core::Shared<StreamStatus>>();
  task.loop_count = 1;
  task.performance_metrics = std::make_shared<core::Shared<PerformanceMetrics>>();
  task.fps = fps;
  // These exact sizes appear in the JSON check below.
  task.width = 1920;
  task.height = 1080;
  return task;
}

TEST_F(StreamingTest, ClipWithoutARateGivesTimestampsThatAreNotFinite) {
  DecoderDouble decoder("decoder_two_images");
  // A rate of 0.0 makes every timestamp a division by zero.
  StreamTask task = direct_task(1, 1, 0.0);
  auto flag = task.is_streaming;
  // This runs synchronously and returns when the run ends.
  VideoProcessor::process_video_frames(task);
  EXPECT_FALSE(flag->load()) << "the end of the run clears its flag";
  auto batches = drain_queue();
  ASSERT_EQ(batches.size(), 2u);
  // Frame 0 gets 0 / 0.0, which is NaN, and frame 1 gets 1 / 0.0, which is infinity.
  EXPECT_TRUE(std::isnan(batches[0].frames[0].timestamp));
  EXPECT_TRUE(std::isinf(batches[1].frames[0].timestamp));
  // JSON has no NaN or infinity, so the timestamp is written as null.
  EXPECT_NE(core::to_json_text(batches[1]).find(R"("timestamp":null,"width":1920,"height":1080)"), std::string::npos);
}

TEST_F(StreamingTest, RetiredRunHandsOutNothingLeavesTheStatusAndPrintsNothing) {
  // A decoder with images, and none at all (its failure is a line of its own).
  for (const char* script : {"decoder_two_images", ""}) {
    SCOPED_TRACE(script);
    DecoderDouble decoder(script);
    // Run 1 with a newest run of 2 is retired from the start.
    StreamTask task = direct_task(1, 2, 10.0);
    // The status is marked as playing to show that a retired run leaves it untouched.
    task.stream_status->write([](StreamStatus& status) { status.is_playing = true; });
    CaptureStdout();
    CaptureStderr();
    VideoProcessor::process_video_frames(task);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(drain_queue().empty());
    StreamStatus status = task.stream_status->read();
    EXPECT_TRUE(status.is_playing);
    EXPECT_EQ(status.current_loop, 0u);
    // A retired run records no processed frames.
    EXPECT_EQ(task.performance_metrics->read().frames_processed, 0u);
  }
}

TEST_F(StreamingTest, ARunReplacedByANewStartSaysNothingAfterTheNewRunsFirstLine) {
  load(short_clip);
  DecoderDouble decoder("decoder_endless");
  // A few rounds: the old run is usually still waiting for its decoder's next
  // image when the new run starts, and that is the moment that matters.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    set_video_loop_settings(0, true);
    start();
    // Waiting for a full buffer means the old run is reading its decoder when it is replaced.
    ASSERT_TRUE(wait_until([] { return get_video_stream_status().buffer_health == 1.0f; }));
    CaptureStdout();
    // The capture starts after the old run's start line, so the only start line captured belongs
    // to the new run.
    stop_video_stream();
    // The two runs' lines differ by their loop count: the old one's end in "∞".
    set_video_loop_settings(1, true);
    start();
    // Results are kept and asserted after the capture ends, so a timeout still stops the run and
    // reads the output.
    bool old_run_ended = wait_until([] { return running_stream_tasks() == 1; });
    stop_video_stream();
    bool idle = wait_idle();
    auto lines = lines_of(GetCapturedStdout());
    ASSERT_TRUE(old_run_ended && idle);
    // Any old-run line printed after the new run's start line would show up here and break the
    // comparison.
    auto started = std::find(lines.begin(), lines.end(), "Video streaming started");
    ASSERT_NE(started, lines.end());
    EXPECT_EQ(
        std::vector<std::string>(started, lines.end()),
        (std::vector<std::string>{"Video streaming started", "Completed loop 1 of 1", "Video streaming completed"}));
  }
}

}  // namespace
}  // namespace video_processor
