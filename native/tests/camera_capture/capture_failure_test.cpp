// Sessions that go wrong: the capture child cannot open the camera, is
// killed or freezes, fills the disk, leaves a recording without a picture, or
// none, or the temporary folder is missing. Each is told to the page as what
// it is, never as a live camera; a recording that holds pictures is kept.

#include <csignal>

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
  // The test webcam's child is stopped (SIGSTOP) once it has sent a picture.
  bool freeze;
  // "Camera stopped: …" once the session has failed, "" while it stays live.
  const char* preview;
  // Whether the stop hands the file back.
  bool kept;
  // Kept: why the recording ended early, as the capture tells it after the
  // stop. Not kept: the stop's rejection.
  const char* after_stop;
};

// A file that holds pictures is the user's, however the recording ended; one
// without is a failure, whatever ffmpeg's exit said.
const FailureCase failure_cases[] = {
    {"camera cannot be opened", "cannot_open_device", false, "Camera stopped: /dev/video9: No such file or directory",
     false, "Recording failed: /dev/video9: No such file or directory"},
    {"camera lost with pictures written", "killed_mid_recording", false,
     "Camera stopped: ffmpeg was stopped by signal: 9 (SIGKILL)", true,
     "Camera stopped: ffmpeg was stopped by signal: 9 (SIGKILL)"},
    {"disk full part-way", "disk_full", false,
     "Camera stopped: Error writing trailer of {path}: No space left on device", true,
     "Camera stopped: Error writing trailer of {path}: No space left on device"},
    {"disk full part-way, ffmpeg exiting 0", "disk_full_quietly", false, "", true,
     "Camera stopped: the recording's file was left unfinished"},
    {"stopped at once with no picture", "no_picture", false, "", false,
     "Recording failed: no picture in {path}: End of file"},
    {"undecodable recording", "undecodable", false, "", false,
     "Recording failed: no picture in {path}: Invalid data found when processing input"},
    {"recording missing", "recording_missing", false, "", false, "Recording failed: {path}: No such file or directory"},
    {"empty recording", "empty_recording", false, "", false, "Recording failed: nothing was written to {path}"},
    // Last: the test webcam takes the search path from the doubles.
    {"camera frozen with pictures written", nullptr, true, "Camera stopped: no picture for 5 seconds", true,
     "Camera stopped: no picture for 5 seconds"},
};

using CaptureFailureTest = CaptureTest;

void freeze_the_camera() {
  auto children = live_children();
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(::kill(children[0], SIGSTOP), 0);
}

TEST_F(CaptureFailureTest, ARecordingThatGoesWrongIsKeptWhenItHoldsPicturesAndNeverShownLive) {
  for (const auto& c : failure_cases) {
    SCOPED_TRACE(c.name);
    store_stale_frame();
    if (c.fault) install_fault_double(c.fault);
    else use_test_webcam();

    auto started = camera_capture::start_camera_recording(core::AppHandle{}, std::nullopt);
    ASSERT_TRUE(started) << started.error().message();
    const std::string path = state_view().recording_path.value_or("");
    const std::string preview = with_path(c.preview, path);
    if (c.freeze) {
      // Once pictures have reached the file: ffmpeg writes it in blocks.
      ASSERT_TRUE(wait_until([&] {
        std::error_code error;
        return std::filesystem::file_size(path, error) > 100'000 && !error;
      }));
      freeze_the_camera();
    }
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
    if (c.kept) {
      ASSERT_TRUE(stopped) << stopped.error().message();
      EXPECT_EQ(*stopped, path);
      EXPECT_TRUE(std::filesystem::exists(path));
      EXPECT_EQ(preview_answer(), with_path(c.after_stop, path)) << "why it ended early";
    } else if (stopped) {
      ADD_FAILURE() << "a recording without a picture was handed back: " << *stopped;
    } else {
      EXPECT_EQ(stopped.error().message(), with_path(c.after_stop, path));
      // The failure went with its session.
      EXPECT_THAT(preview_answer(), testing::Not(testing::StartsWith("Camera stopped")));
    }
    auto state = state_view();
    EXPECT_FALSE(state.is_recording);
    EXPECT_FALSE(state.reader_task);
    EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
    // A stop or a start ends what the last recording left to tell.
    camera_capture::stop_camera_preview();
    EXPECT_THAT(preview_answer(), testing::Not(testing::StartsWith("Camera stopped")));
  }
}

// The file is made before the child starts: where it cannot be, nothing starts.
TEST_F(CaptureFailureTest, ARecordingWhoseFileCannotBeMadeDoesNotStart) {
  use_test_webcam();
  ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  auto started = camera_capture::start_camera_recording(core::AppHandle{}, std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_THAT(
      started.error().message(),
      testing::MatchesRegex("Failed to create .*/missing/recording_[0-9a-f-]+\\.webm: No such file or directory"));
  auto state = state_view();
  EXPECT_FALSE(state.is_recording);
  EXPECT_FALSE(state.recording_path);
  EXPECT_FALSE(state.reader_task);
  EXPECT_TRUE(live_children().empty());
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
  install_fault_double("recording_missing");
  // The start of a healthy session clears the failure of the one it replaces.
  ASSERT_TRUE(camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt));
  EXPECT_THAT(preview_answer(), testing::Not(testing::StartsWith("Camera stopped")));
}

}  // namespace
