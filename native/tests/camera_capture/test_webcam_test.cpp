// The capture against the real ffmpeg behind the test webcam: live JPEG
// frames, a real VP9/WebM recording closed by "q", and a device that cannot
// be opened.

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera_capture/camera_capture.hpp"
#include "capture_test_support.hpp"
#include "core/base64.hpp"
#include "core/subprocess.hpp"
#include "lib/dispatch.hpp"

namespace {

using namespace capture_test;
using Clock = std::chrono::steady_clock;

// ffprobe's "key=value" lines for the given entries of a file.
std::map<std::string, std::string> probe(const std::filesystem::path& file, const std::string& entries) {
  auto child = core::Subprocess::spawn(
      "ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=noprint_wrappers=1", file.string()},
      core::SpawnOptions{.stdin_mode = core::Stdio::null, .stdout_mode = core::Stdio::pipe});
  std::map<std::string, std::string> values;
  if (!child) return values;
  core::UniqueFd out = child->take_stdout();
  std::string text;
  std::uint8_t buffer[4096];
  for (;;) {
    auto n = core::read_some(out.get(), buffer);
    if (!n || *n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), *n);
  }
  (void)child->wait();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::optional<std::string> frame_now() {
  auto frame = camera_capture::get_camera_preview_frame();
  if (!frame) return std::nullopt;
  return *frame;
}

// A frame newer than `than`, within the deadline.
std::optional<std::string> next_frame(const std::optional<std::string>& than) {
  std::optional<std::string> seen;
  wait_until([&] { return (seen = frame_now()) && seen != than; });
  if (seen == than) return std::nullopt;
  return seen;
}

// How many frames the test webcam's ffmpeg has written so far, by its own
// progress report ("frame=N" lines, ten a second); -1 before the first.
long frames_written(const std::filesystem::path& progress) {
  std::istringstream lines(read_whole_file(progress));
  long frames = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("frame=")) frames = std::stol(line.substr(6));
  }
  return frames;
}

class TestWebcamTest : public CaptureTest {
protected:
  void SetUp() override {
    CaptureTest::SetUp();
    use_test_webcam();
    ::setenv("QUORVELLE_TEST_WEBCAM_PROGRESS", progress_.c_str(), 1);
  }
  void TearDown() override {
    CaptureTest::TearDown();
    ::unsetenv("QUORVELLE_TEST_WEBCAM_PROGRESS");
  }

  const std::filesystem::path progress_ = dir_ / "progress";
};

// Counted against the frames the source wrote, not the clock: a loaded
// machine slows the source and the reader alike.
TEST_F(TestWebcamTest, PreviewDeliversEveryLiveJpegFrameTheCameraSends) {
  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt));
  auto first = next_frame(std::nullopt);
  ASSERT_TRUE(first) << "no frame from the test webcam";
  ASSERT_TRUE(wait_until([&] { return frames_written(progress_) >= 0; })) << "the test webcam reports no progress";

  // Distinct frames while the source writes 60 more, polling faster than they come.
  const long from = frames_written(progress_);
  std::set<std::string> seen;
  ASSERT_TRUE(wait_until([&] {
    if (auto frame = frame_now()) seen.insert(*frame);
    return frames_written(progress_) >= from + 60;
  }));
  const long written = frames_written(progress_) - from;
  // Two thirds at least: the poll may miss a frame that a newer one replaced
  // at once. Never more than were written, with a margin for the report,
  // which lags the pipe by up to a tenth of a second.
  EXPECT_GE(static_cast<long>(seen.size()), written * 2 / 3) << written << " written";
  EXPECT_LE(static_cast<long>(seen.size()), written + 6) << written << " written";

  auto last = frame_now();
  auto bytes = core::base64_decode(*last);
  ASSERT_TRUE(bytes);
  ASSERT_GT(bytes->size(), 4u);
  EXPECT_EQ((*bytes)[0], 0xFF);
  EXPECT_EQ((*bytes)[1], 0xD8);
  EXPECT_EQ((*bytes)[bytes->size() - 2], 0xFF);
  EXPECT_EQ((*bytes)[bytes->size() - 1], 0xD9);
  write_file(dir_ / "frame.jpg", std::string(bytes->begin(), bytes->end()));
  auto info = probe(dir_ / "frame.jpg", "stream=codec_name,width,height");
  EXPECT_EQ(info["codec_name"], "mjpeg");
  EXPECT_EQ(info["width"], "640");
  EXPECT_EQ(info["height"], "480");

  auto task = state_view().reader_task;
  ASSERT_TRUE(task);
  camera_capture::stop_camera_preview();
  auto kept = frame_now();
  // Once the reader has ended and the child is gone, no frame can come any more.
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
  EXPECT_EQ(frame_now(), kept) << "a frame arrived after the stop";
}

TEST_F(TestWebcamTest, RecordingDuringPreviewWritesACompleteWebmOfItsLength) {
  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt));
  auto before_restart = next_frame(std::nullopt);
  ASSERT_TRUE(before_restart);

  auto before = Clock::now();
  auto started = camera_capture::start_camera_recording(core::AppHandle{}, std::nullopt);
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_GE(Clock::now() - before, 800ms);
  // The preview resumes from the new child, whose progress report has by
  // then replaced the old one's.
  ASSERT_TRUE(next_frame(frame_now())) << "the preview did not resume";

  // Three seconds of the camera's own frames, however long they take to come.
  ASSERT_TRUE(wait_until([&] { return frames_written(progress_) >= 90; })) << frames_written(progress_);
  before = Clock::now();
  auto path = camera_capture::stop_camera_recording();
  EXPECT_GE(Clock::now() - before, 1500ms);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
  // The child's last report, written as it ended: the recording is its first output.
  const long recorded = frames_written(progress_);
  EXPECT_GE(recorded, 90);

  auto info = probe(*path, "format=format_name,duration:stream=codec_name,width,height");
  EXPECT_THAT(info["format_name"], testing::HasSubstr("webm"));
  EXPECT_EQ(info["codec_name"], "vp9");
  EXPECT_EQ(info["width"], "640");
  EXPECT_EQ(info["height"], "480");
  // The duration is only known once the closing data is written.
  ASSERT_NE(info["duration"], "N/A");
  double duration = std::stod(info["duration"].empty() ? "0" : info["duration"]);
  EXPECT_NEAR(duration, static_cast<double>(recorded) / 30.0, 0.2) << recorded << " frames written";

  auto state = state_view();
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.reader_task);
  EXPECT_FALSE(state.has_stdin);
  EXPECT_FALSE(state.recording_path);
  EXPECT_EQ(camera_capture::stop_camera_recording().error().message(), "Not recording");

  auto text = camera_capture::get_recorded_video_base64(*path);
  ASSERT_TRUE(text);
  const std::string file = read_whole_file(*path);
  EXPECT_EQ(*text, core::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));
  std::filesystem::remove(*path);
}

TEST_F(TestWebcamTest, DeviceThatCannotBeOpenedFailsTheSessionInFfmpegsWords) {
  // The start succeeds (the child ran); the child fails to open the empty
  // device name and exits, and the reader ends with it.
  camera_capture::CAPTURE_STATE().lock()->latest_frame = "c3RhbGU=";
  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, ""));
  auto task = state_view().reader_task;
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
  // ffmpeg's own last line, and not the earlier session's frame.
  auto frame = camera_capture::get_camera_preview_frame();
  ASSERT_FALSE(frame) << *frame;
  EXPECT_EQ(frame.error().message(), "Camera stopped: : No such file or directory");
  EXPECT_TRUE(state_view().reader_task) << "an ended session stays in the state until the next start or stop";
}

// A camera that freezes (its child stopped) stops the session once no new
// picture has come for the gap limit, and the stopped child is not left behind.
TEST_F(TestWebcamTest, ACameraThatFreezesStopsTheSessionWithTheGapLimit) {
  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt));
  ASSERT_TRUE(next_frame(std::nullopt)) << "no frame from the test webcam";
  auto children = live_children();
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(::kill(children[0], SIGSTOP), 0);

  const std::string failure = "Camera stopped: no picture for 5 seconds";
  std::string answer;
  EXPECT_TRUE(wait_until([&] {
    auto frame = camera_capture::get_camera_preview_frame();
    answer = frame ? "a frame" : frame.error().message();
    return answer == failure;
  })) << answer;
  auto task = state_view().reader_task;
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_TRUE(wait_until([] { return live_children().empty(); })) << "the frozen child was left behind";
}

}  // namespace
