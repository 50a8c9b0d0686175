// Capture sessions against ffmpeg doubles: command lines, the input the child
// receives, frames from crafted streams, replacement and cancellation, and a
// program that cannot be found.

#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera_capture/camera_capture.hpp"
#include "camera_capture/testing.hpp"
#include "capture_test_support.hpp"
#include "core/base64.hpp"
#include "core/temp_file.hpp"
#include "lib/dispatch.hpp"

namespace {

using namespace capture_test;
using camera_capture::get_camera_preview_frame;
using camera_capture::start_camera_preview;
using camera_capture::start_camera_recording;
using camera_capture::stop_camera_preview;
using camera_capture::stop_camera_recording;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<std::string> preview_run = {"-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "-"};
const std::vector<std::string> recording_run_head = {
    "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace",
    "bt709", "-color_range", "tv", "-b:v", "2M", "-deadline", "realtime", "-cpu-used", "4",
    // The file is made before the child starts (owner only), so it overwrites it.
    "-y"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string error_of(const core::Result<void>& result) { return result ? "success" : result.error().message(); }
template <class T>
std::string error_of(const core::Result<T>& result) {
  return result ? "success" : result.error().message();
}

using CaptureSessionTest = CaptureTest;

// Recordings and received files share one temporary directory, whatever the
// environment says: TMPDIR, else /tmp, never TMP or TEMP, and no fallback of
// its own for a folder that is missing.
TEST(RecordingPathTest, LiesInTheDirectoryOfTheReceivedFiles) {
  const char* const names[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  const std::string missing = "/nonexistent-quorvelle-temp";
  struct Case {
    const char* tmpdir;  // nullptr: unset
    const char* tmp;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "/tmp"},
      {nullptr, "/var/tmp", "/tmp"},
      {"/var/tmp", "/srv", "/var/tmp"},
      {missing.c_str(), nullptr, missing},
  };
  for (const auto& c : cases) {
    for (const char* name : names) ::unsetenv(name);
    if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir, 1);
    if (c.tmp) {
      ::setenv("TMP", c.tmp, 1);
      ::setenv("TEMP", c.tmp, 1);
    }
    std::filesystem::path recording = camera_capture::make_recording_path();
    EXPECT_EQ(recording.parent_path(), c.expected);
    EXPECT_EQ(recording.parent_path(), core::temp_directory());
  }
  // Where the directory is missing, an upload fails there too rather than
  // going elsewhere.
  ::setenv("TMPDIR", missing.c_str(), 1);
  auto upload = core::TempFile::create();
  ASSERT_FALSE(upload.ok());
  EXPECT_EQ(upload.error().message(), "No such file or directory");

  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

TEST(BuildInputArgsTest, DeviceTextIsUsedUnchangedAndNullMeansTheFirstCamera) {
  const std::vector<std::string> head = {"-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i"};
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "/dev/video0"}, {"/dev/video3", "/dev/video3"}, {"", ""}, {"a \"b\" c", "a \"b\" c"}};
  for (const auto& [device, expected] : cases) {
    EXPECT_THAT(camera_capture::build_input_args(device), ElementsAreArray(concat(head, {expected})));
  }
}

TEST_F(CaptureSessionTest, PreviewStartsTheFifteenArgumentChildAndLogsItsCommandLine) {
  install_double();
  testing::internal::CaptureStdout();
  auto started = start_camera_preview(core::AppHandle{}, std::nullopt);
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(started) << error_of(started);

  const auto expected = concat(camera_capture::build_input_args(std::nullopt), preview_run);
  ASSERT_TRUE(wait_until([&] { return double_args(1).size() == 15; }));
  EXPECT_THAT(double_args(1), ElementsAreArray(expected));
  EXPECT_EQ(log, "Spawning ffmpeg (ffmpeg) with args: [\"-f\", \"v4l2\", \"-framerate\", \"30\", \"-video_size\", "
                 "\"640x480\", \"-i\", \"/dev/video0\", \"-c:v\", \"mjpeg\", \"-q:v\", \"5\", \"-f\", \"image2pipe\", "
                 "\"-\"]\n");
  auto state = state_view();
  EXPECT_TRUE(state.has_stdin);
  ASSERT_TRUE(state.reader_task);
  EXPECT_FALSE(state.reader_task->finished());
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.recording_path);
}

TEST_F(CaptureSessionTest, RecordingSendsQuitKeyWaitsAndHandsBackItsPath) {
  install_double();
  auto before = Clock::now();
  auto started = start_camera_recording(core::AppHandle{}, "/dev/video2");
  ASSERT_TRUE(started) << error_of(started);
  // No session was present, so there was nothing to pause for.
  EXPECT_LT(Clock::now() - before, 600ms);

  ASSERT_TRUE(wait_until([&] { return double_args(1).size() == 35; }));
  auto args = double_args(1);
  auto state = state_view();
  ASSERT_TRUE(state.recording_path);
  EXPECT_TRUE(state.is_recording);
  EXPECT_EQ(args[7], "/dev/video2");
  EXPECT_THAT(std::vector<std::string>(args.begin() + 8, args.begin() + 27), ElementsAreArray(recording_run_head));
  const std::string path = args[27];
  EXPECT_EQ(path, *state.recording_path);
  const std::filesystem::path as_path(path);
  EXPECT_EQ(as_path.parent_path(), core::temp_directory());
  EXPECT_THAT(as_path.filename().string(), testing::MatchesRegex("recording_[0-9a-f-]{36}\\.webm"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a recording is its owner's alone";
  EXPECT_THAT(std::vector<std::string>(args.begin() + 28, args.end()), ElementsAreArray(preview_run));

  // A second start is refused and leaves the running recording alone.
  EXPECT_EQ(error_of(start_camera_recording(core::AppHandle{}, std::nullopt)), "Already recording");
  EXPECT_EQ(double_starts(), 1);
  EXPECT_FALSE(state_view().reader_task->finished());
  EXPECT_EQ(state_view().recording_path, path);

  before = Clock::now();
  auto stopped = stop_camera_recording();
  EXPECT_GE(Clock::now() - before, 1500ms);
  ASSERT_TRUE(stopped) << error_of(stopped);
  EXPECT_EQ(*stopped, path);
  // Exactly the quit key, then the end of input (the double's copy ended).
  EXPECT_TRUE(wait_until([&] { return live_children().empty(); }));
  EXPECT_EQ(double_stdin(1), "q");

  state = state_view();
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.reader_task);
  EXPECT_FALSE(state.has_stdin);
  EXPECT_FALSE(state.recording_path);
  EXPECT_EQ(error_of(stop_camera_recording()), "Not recording");
}

TEST_F(CaptureSessionTest, FramesFromTheChildBecomeTheNewestPreviewFrame) {
  using namespace std::string_literals;
  const std::string first = "\xFF\xD8"
                            "first"
                            "\xFF\xD9"s;
  const std::string second = "\xFF\xD8"
                             "second\xFF\x00"
                             "\xFF\xD9"s;
  write_file(dir_ / "stream", "noise" + first + "\x01\x02" + second +
                                  "\xFF\xD8"
                                  "partial");
  install_double();

  EXPECT_EQ(error_of(get_camera_preview_frame()), "No frame available");
  ASSERT_TRUE(start_camera_preview(core::AppHandle{}, std::nullopt));

  const std::string expected =
      core::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size()));
  ASSERT_TRUE(wait_until([&] {
    auto frame = get_camera_preview_frame();
    return frame && *frame == expected;
  }));
  // Nothing newer arrives: the same text, again and again, and after a stop.
  EXPECT_EQ(*get_camera_preview_frame(), expected);
  stop_camera_preview();
  EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
  EXPECT_EQ(*get_camera_preview_frame(), expected);
}

TEST_F(CaptureSessionTest, StopPreviewDuringRecordingKillsTheChildWithoutQuitKey) {
  install_double();
  ASSERT_TRUE(start_camera_recording(core::AppHandle{}, std::nullopt));
  ASSERT_TRUE(wait_until([&] { return double_args(1).size() == 35; }));
  auto task = state_view().reader_task;
  ASSERT_TRUE(task);
  const auto path = state_view().recording_path;

  // The reader is waiting for output the child never sends: the cancel
  // must reach it there.
  stop_camera_preview();
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_TRUE(live_children().empty());
  EXPECT_EQ(double_stdin(1), "");

  auto state = state_view();
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.reader_task);
  EXPECT_EQ(state.recording_path, path);
  EXPECT_TRUE(state.has_stdin);
  EXPECT_EQ(error_of(stop_camera_recording()), "Not recording");
  // A stop without a session changes nothing but the flag.
  stop_camera_preview();
  EXPECT_EQ(state_view().recording_path, path);
}

TEST_F(CaptureSessionTest, PreviewStartDuringRecordingReplacesTheSessionAfterThePause) {
  install_double();
  ASSERT_TRUE(start_camera_recording(core::AppHandle{}, std::nullopt));
  ASSERT_TRUE(wait_until([&] { return double_args(1).size() == 35; }));
  auto first_task = state_view().reader_task;

  auto before = Clock::now();
  ASSERT_TRUE(start_camera_preview(core::AppHandle{}, std::nullopt));
  EXPECT_GE(Clock::now() - before, 800ms);
  EXPECT_TRUE(first_task->finished());
  ASSERT_TRUE(wait_until([&] { return double_args(2).size() == 15; }));
  EXPECT_EQ(double_stdin(1), "") << "the recording child must be killed without the quit key";
  EXPECT_TRUE(wait_until([] { return live_children().size() == 1; }));

  auto state = state_view();
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.recording_path);
  EXPECT_TRUE(state.has_stdin);
  EXPECT_EQ(error_of(stop_camera_recording()), "Not recording");
}

TEST_F(CaptureSessionTest, ProgramMissingFromPathFailsTheStartAndLeavesNoRecording) {
  remove_ffmpeg_from_path();
  const std::string failure = "Failed to spawn ffmpeg at ffmpeg: No such file or directory";
  EXPECT_EQ(error_of(start_camera_preview(core::AppHandle{}, std::nullopt)), failure);
  EXPECT_EQ(error_of(start_camera_recording(core::AppHandle{}, std::nullopt)), failure);
  auto state = state_view();
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.recording_path);
  EXPECT_FALSE(state.reader_task);
  EXPECT_EQ(error_of(stop_camera_recording()), "Not recording");
  // Not refused as "Already recording": the failed start recorded nothing.
  EXPECT_EQ(error_of(start_camera_recording(core::AppHandle{}, std::nullopt)), failure);
}

TEST_F(CaptureSessionTest, FailedStartAfterAnEndedSessionCancelsItPausesAndKeepsItsInput) {
  // A child whose output ends at once: the session ends by itself, the reader
  // kills and reaps the child, and the state still shows the session.
  install_double(/*keep_output_open=*/false);
  ASSERT_TRUE(start_camera_preview(core::AppHandle{}, std::nullopt));
  auto task = state_view().reader_task;
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
  const int previous_stdin = state_view().stdin_fd;
  ASSERT_TRUE(state_view().reader_task);

  remove_ffmpeg_from_path();
  auto before = Clock::now();
  EXPECT_EQ(error_of(start_camera_recording(core::AppHandle{}, std::nullopt)),
            "Failed to spawn ffmpeg at ffmpeg: No such file or directory");
  EXPECT_GE(Clock::now() - before, 800ms);
  auto state = state_view();
  EXPECT_FALSE(state.reader_task);
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.recording_path);
  EXPECT_TRUE(state.has_stdin);
  EXPECT_EQ(state.stdin_fd, previous_stdin);
  EXPECT_EQ(error_of(stop_camera_recording()), "Not recording");
}

}  // namespace

namespace {

// Commands from several callers in an arbitrary order never bring anything
// down and leave one consistent session, or none, behind.
TEST_F(CaptureSessionTest, OverlappingCommandsInAnyOrderLeaveNoChildBehind) {
  install_double();
  const std::vector<std::vector<int>> plans = {{0, 3, 1, 4}, {1, 2, 4, 0}, {4, 1, 3, 2}};
  std::vector<std::thread> callers;
  for (const auto& plan : plans) {
    callers.emplace_back([plan] {
      for (int step : plan) {
        switch (step) {
          case 0: (void)start_camera_preview(core::AppHandle{}, std::nullopt); break;
          case 1: (void)start_camera_recording(core::AppHandle{}, std::nullopt); break;
          case 2: stop_camera_preview(); break;
          case 3: (void)stop_camera_recording(); break;
          default: (void)get_camera_preview_frame(); break;
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  auto state = state_view();
  if (state.is_recording) {
    EXPECT_TRUE(state.recording_path);
  }
  // A replaced or stopped session's reader kills and reaps its child on its
  // own thread, so the count settles a moment after the last command.
  const std::size_t live = state.reader_task ? 1 : 0;
  EXPECT_TRUE(wait_until([live] { return live_children().size() <= live; }));
}

}  // namespace
