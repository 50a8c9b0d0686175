// Loading clips made at test time: what the probe reports, its failures, and
// what a load changes in the processor.

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "core/fd.hpp"
#include "core/json_writer.hpp"
#include "support.hpp"
#include "video_processor/testing.hpp"
#include "video_processor/video_processor.hpp"

namespace video_processor {
namespace {

using namespace testing;

// core::json_quote makes any path, even one with quotes or a NUL byte, a valid JSON string inside
// the argument object.
std::string file_path_arguments(const std::string& path) { return R"({"filePath":)" + core::json_quote(path) + "}"; }

// Every test shares one 64x48, 10 fps, 0.3 s clip, made once in SetUpTestSuite.
class ProbeTest : public ::testing::Test {
protected:
  // The directory lives on the heap so that it spans the whole suite and ends only when
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    dir = new ScratchDir();
    clip = make_clip(*dir, "clip.avi", "64x48", "10", "0.3");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static ScratchDir* dir;
  static std::string clip;
};
ScratchDir* ProbeTest::dir = nullptr;
std::string ProbeTest::clip;

TEST_F(ProbeTest, LoadDescribesTheClipAndStoresIt) {
  auto info = load_video_file(clip);
  ASSERT_TRUE(info.ok()) << info.error().message();
  // The id must be a lowercase version-4 UUID: the digit 4 fixes the version, and 8, 9, a or b the
  // variant.
  EXPECT_TRUE(
      std::regex_match(info->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(info->filename, "clip.avi");
  EXPECT_NEAR(info->duration, 0.3, 1e-9);
  EXPECT_EQ(info->width, 64u);
  EXPECT_EQ(info->height, 48u);
  EXPECT_EQ(info->fps, 10.0);
  EXPECT_EQ(info->format, "YUVJ444P");

  auto stored = get_video_info();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->id, info->id);
  auto status = get_video_stream_status();
  EXPECT_EQ(status.duration, info->duration);
  // The status takes the probed duration, and a 10 fps clip gets a target of 30.
  EXPECT_EQ(status.target_fps, 30.0);

  // Same file again: a new id, the rest the same.
  auto again = load_video_file(clip);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again->id, info->id);
  // Giving the second record the first one's id lets one JSON comparison prove that every other
  // field matches.
  VideoInfo same_id = *again;
  same_id.id = info->id;
  EXPECT_EQ(core::to_json_text(same_id), core::to_json_text(*info));
}

// Each load replaces the one before it, so the status shows that clip's target. For example,
// 30000/1001 gives 29.97… fps with a target of 30, 120 is held to 60, and 50 stays 50.
TEST_F(ProbeTest, FrameRatesAndTheTargetRate) {
  struct Case {
    const char* rate;
    double fps;
    double target;
  };
  const Case cases[] = {
      {"30000/1001", 29.97002997002997, 30.0}, {"24", 24.0, 30.0}, {"120", 120.0, 60.0}, {"50", 50.0, 50.0}};
  for (const auto& c : cases) {
    std::string path = make_clip(*dir, "rate.avi", "32x24", c.rate, "0.1");
    auto info = load_video_file(path);
    ASSERT_TRUE(info.ok()) << info.error().message();
    EXPECT_EQ(info->fps, c.fps) << c.rate;
    EXPECT_EQ(get_video_stream_status().target_fps, c.target) << c.rate;
  }
}

// The reported name is the last path component, even with a leading dot and no extension;
// load_video_file_with_original_name replaces it with the name given.
TEST_F(ProbeTest, FileNameVariants) {
  // An upload's temporary file: no extension, a generated name.
  std::string temporary = dir->file(".tmpQ7x2Lm");
  std::filesystem::copy_file(clip, temporary, std::filesystem::copy_options::overwrite_existing);
  auto generated = load_video_file(temporary);
  ASSERT_TRUE(generated.ok()) << generated.error().message();
  EXPECT_EQ(generated->filename, ".tmpQ7x2Lm");

  auto named = load_video_file_with_original_name(temporary, "recording.webm");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->filename, "recording.webm");

  // Through the bridge: the command writes the whole record.
  Reply reply = call("load_video_file", file_path_arguments(clip));
  ASSERT_TRUE(reply.ok) << reply.json;
  auto value = parse_json(reply.json);
  EXPECT_EQ(value["filename"].string(), "clip.avi");
  EXPECT_EQ(value["width"].integer(), 64);
}

// Makes one file per kind of failure. Then it loads a good clip, changes the loop settings and
// records status and metrics, so that it can show no failing load touched any of them.
TEST_F(ProbeTest, FailedLoadsChangeNothing) {
  // A file whose video codec nothing decodes: a Matroska clip with its codec name changed.
  std::string undecodable = dir->file("unknown-codec.mkv");
  ASSERT_TRUE(made(
      test_support::make_clip(undecodable, {.source = "testsrc", .size = "32x24", .rate = "10", .duration = "0.2"})));
  {
    // The codec name is swapped for another seven characters, so the file's length and layout stay
    // as they were.
    std::string bytes = read_whole_file(undecodable);
    auto at = bytes.find("V_MJPEG");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 7, "V_QVXYZ");
    std::ofstream(undecodable, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string audio_only = dir->file("tone.wav");
  ASSERT_TRUE(made(run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.1", audio_only})));
  std::string not_media = dir->file("notes.txt");
  std::ofstream(not_media) << "plain text, not a clip\n";

  auto loaded = load_video_file(clip);
  ASSERT_TRUE(loaded.ok());
  set_video_loop_settings(4, true);
  const std::string status_before = core::to_json_text(get_video_stream_status());
  const std::string metrics_before = core::to_json_text(get_performance_metrics());

  // Each reply is exactly the quoted message. The embedded NUL would cut the path short in a C
  // call, so it is refused with a message of its own.
  const std::pair<std::string, std::string> cases[] = {
      {dir->file("missing.webm"), "No such file or directory"},
      {audio_only, "No video stream found"},
      {undecodable, "Decoder not found"},
      {not_media, "Invalid data found when processing input"},
      {dir->file("clip") + std::string(1, '\0') + ".avi", "File path contains a NUL character"},
      {dir->path().string(), "Is a directory"},
  };
  for (const auto& [path, message] : cases) {
    Reply reply = call("load_video_file", file_path_arguments(path));
    EXPECT_FALSE(reply.ok) << path;
    EXPECT_EQ(reply.json, core::json_quote(message)) << path;
  }
  // After all six failures, the stored info is still the good clip's.
  auto kept = get_video_info();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->id, loaded->id);
  EXPECT_EQ(core::to_json_text(get_video_stream_status()), status_before);
  EXPECT_EQ(core::to_json_text(get_performance_metrics()), metrics_before);
}

// A FIFO without a writer would hold the processor for good, and /dev/zero
// would be read as long as it lasts: both are refused at once.
TEST_F(ProbeTest, NonRegularFilesAreRefusedWithoutWaiting) {
  std::string fifo = dir->file("pipe.webm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    // The load runs on its own thread so the test can give up after the shared deadline rather
    // than hang.
    auto reply = std::async(std::launch::async, [&] { return call("load_video_file", file_path_arguments(path)); });
    if (reply.wait_for(test_support::generous_deadline) == std::future_status::timeout) {
      // Opening the write end lets a blocked open of the FIFO return, so the async thread can
      // finish; the future's destructor waits for it.
      core::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting open return
      FAIL() << path << ": the load waited";
    }
    Reply refused = reply.get();
    EXPECT_FALSE(refused.ok) << path;
    EXPECT_EQ(refused.json, core::json_quote("Not a regular file")) << path;
    // The processor still answers, so the refusal left it free.
    EXPECT_TRUE(call("get_video_stream_status").ok);
  }
}

TEST_F(ProbeTest, StatusReadWaitsForALoadThatHoldsTheProcessor) {
  std::string longer = make_clip(*dir, "longer.avi", "32x24", "120", "0.5");
  std::future<Reply> status;
  std::atomic<bool> asking = false;
  {
    // While this guard lives, the status call cannot reach the processor.
    auto processor = VIDEO_PROCESSOR().lock();
    status = std::async(std::launch::async, [&asking] {
      // The flag is set before the call, so once it is seen the thread is at or past the call.
      asking = true;
      return call("get_video_stream_status");
    });
    // Once the call is made, only the held processor keeps it from its answer.
    ASSERT_TRUE(wait_until([&] { return asking.load(); }));
    // A zero wait that times out shows the reply is not there yet.
    EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Loading through the held guard replaces the clip while the status call waits.
    ASSERT_TRUE(processor->load_video(longer).ok());
  }
  // The reply shows the new clip, with 0.5 s and a target of 60 for 120 fps, so the read waited
  // for the load instead of answering with older values.
  Reply reply = status.get();
  ASSERT_TRUE(reply.ok);
  EXPECT_NEAR(parse_json(reply.json)["duration"].number(), 0.5, 1e-9);
  EXPECT_EQ(parse_json(reply.json)["target_fps"].number(), 60.0);
}

}  // namespace
}  // namespace video_processor
