// Sessions that go wrong: the capture child cannot open the camera, is
// killed, fills the disk, leaves no recording or an empty one, or the
// temporary folder is missing. Each is told to the page as what it is, never
// as a live camera or a finished recording.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera_capture/camera_capture.hpp"
#include "capture_test_support.hpp"

namespace {

using namespace capture_test;
using camera_capture::get_camera_preview_frame;

// What the page is answered, "" for a frame.
std::string preview_answer() {
  auto frame = get_camera_preview_frame();
  return frame ? std::string() : frame.error().message();
}

std::string with_path(std::string text, const std::string& path) {
  if (auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
  return text;
}

void store_stale_frame() { camera_capture::CAPTURE_STATE().lock()->latest_frame = "c3RhbGU="; }

struct FailureCase {
  const char* name;
  // The double's fault; nullptr for the test webcam in front of the real ffmpeg.
  const char* fault;
  bool temp_folder_missing;
  // "Camera stopped: …" once the session has failed, "" while it stays live.
  const char* preview;
  const char* recording;
};

const FailureCase failure_cases[] = {
    {"camera cannot be opened", "cannot_open_device", false, "Camera stopped: /dev/video9: No such file or directory",
     "Recording failed: /dev/video9: No such file or directory"},
    {"child killed mid-recording", "killed_mid_recording", false,
     "Camera stopped: ffmpeg was stopped by signal: 9 (SIGKILL)",
     "Recording failed: ffmpeg was stopped by signal: 9 (SIGKILL)"},
    {"disk full", "disk_full", false, "Camera stopped: Error writing trailer of {path}: No space left on device",
     "Recording failed: Error writing trailer of {path}: No space left on device"},
    {"no recording written", "no_recording", false, "", "Recording failed: {path}: No such file or directory"},
    {"empty recording", "empty_recording", false, "", "Recording failed: nothing was written to {path}"},
    {"temporary folder missing", nullptr, true, "Camera stopped: {path}: No such file or directory",
     "Recording failed: {path}: No such file or directory"},
};

using CaptureFailureTest = CaptureTest;

TEST_F(CaptureFailureTest, ARecordingThatGoesWrongIsNeverShownLiveOrFinished) {
  for (const auto& c : failure_cases) {
    SCOPED_TRACE(c.name);
    store_stale_frame();
    if (c.fault) install_fault_double(c.fault);
    else use_test_webcam();
    if (c.temp_folder_missing) ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);

    auto started = camera_capture::start_camera_recording(core::AppHandle{}, std::nullopt);
    ASSERT_TRUE(started) << started.error().message();
    const std::string path = state_view().recording_path.value_or("");
    const std::string preview = with_path(c.preview, path);
    if (preview.empty()) {
      // Live: the session's own frames, not the earlier one.
      EXPECT_TRUE(wait_until([] {
        auto frame = get_camera_preview_frame();
        return frame && *frame != "c3RhbGU=";
      }));
    } else {
      EXPECT_TRUE(wait_until([&] { return preview_answer() == preview; })) << preview_answer();
      EXPECT_EQ(preview_answer(), preview) << "the failure lasts";
    }

    auto stopped = camera_capture::stop_camera_recording();
    if (stopped) ADD_FAILURE() << "a recording that went wrong was handed back: " << *stopped;
    else EXPECT_EQ(stopped.error().message(), with_path(c.recording, path));
    auto state = state_view();
    EXPECT_FALSE(state.is_recording);
    EXPECT_FALSE(state.reader_task);
    // The failure went with its session.
    EXPECT_THAT(preview_answer(), testing::Not(testing::StartsWith("Camera stopped")));
    EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
}

// The cannot-open case seen from the preview: ffmpeg's lines reach our
// standard error, the failure lasts until the stop, and a new start clears it.
TEST_F(CaptureFailureTest, ACameraThatCannotBeOpenedStopsThePreviewWithFfmpegsLastLine) {
  store_stale_frame();
  install_fault_double("cannot_open_device");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt));
  const std::string failure = "Camera stopped: /dev/video9: No such file or directory";
  bool failed = wait_until([&] { return preview_answer() == failure; });
  auto task = state_view().reader_task;
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failed) << preview_answer();
  EXPECT_THAT(log, testing::HasSubstr("[video4linux2,v4l2 @ 0x55d0c8a1e2c0] Cannot open video device /dev/video9: "
                                      "No such file or directory\n/dev/video9: No such file or directory\n"));
  EXPECT_EQ(preview_answer(), failure);

  camera_capture::stop_camera_preview();
  EXPECT_EQ(preview_answer(), "") << "the stop ends the failure; the last frame is kept as before";

  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt));
  EXPECT_TRUE(wait_until([&] { return preview_answer() == failure; }));
  install_fault_double("no_recording");
  // The start of a healthy session clears the failure of the one it replaces.
  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt));
  EXPECT_THAT(preview_answer(), testing::Not(testing::StartsWith("Camera stopped")));
}

}  // namespace
