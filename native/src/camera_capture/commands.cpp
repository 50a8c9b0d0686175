// The module's commands: preview and recording sessions over CAPTURE_STATE,
// and the recorded file for the page.

#include <future>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "camera_capture/capture_session.hpp"
#include "camera_capture/recording_file.hpp"
#include "core/base64.hpp"
#include "core/console.hpp"
#include "core/task_pool.hpp"

namespace camera_capture {

core::Result<void> start_camera_preview(core::AppHandle app, std::optional<std::string> device_id) {
  return start_ffmpeg_process(std::move(app), device_id, false);
}

void stop_camera_preview() {
  auto state = CAPTURE_STATE().lock();
  if (auto task = std::exchange(state->reader_task, std::nullopt)) task->cancel();
  state->is_recording = false;
  state->stopped_early.reset();
}

core::Result<std::string> get_camera_preview_frame() {
  auto state = CAPTURE_STATE().lock();
  // Not an earlier session's frame: the page would show a dead camera as live.
  std::optional<std::string> failure = state->stopped_early;
  if (state->reader_task) failure = state->reader_task->failure();
  if (failure) return core::Error("Camera stopped: " + *failure);
  if (!state->latest_frame) return core::Error("No frame available");
  return *state->latest_frame;
}

core::Result<void> start_camera_recording(core::AppHandle app, std::optional<std::string> device_id) {
  {
    // The test and the start take the state separately: two overlapping
    // calls may both pass, and the second session then replaces the first.
    if (CAPTURE_STATE().lock()->is_recording) return core::Error("Already recording");
  }
  return start_ffmpeg_process(std::move(app), device_id, true);
}

namespace {

// Ends the session after "q" has had its time; the session's failure, if it
// had one, or one for a reader that would not end.
std::optional<std::string> end_recording_session(CaptureState& state, std::optional<std::string> failure) {
  auto task = std::exchange(state.reader_task, std::nullopt);
  if (!task) return failure;
  // The task ends by itself once the child has exited and closed its output.
  (void)task->wait_finished(recording_finish_grace);
  task->cancel();
  // The file is judged as the child left it, with the child's exit known.
  if (!task->wait_finished(reader_end_wait)) {
    auto late = fmt::format("the capture did not end within {:g} seconds of its stop",
                            std::chrono::duration<double>(reader_end_wait).count());
    core::print_err(fmt::format("Recording: {}", late));
    return failure ? failure : late;
  }
  return failure ? failure : task->failure();
}

}  // namespace

core::Result<std::string> stop_camera_recording() {
  auto held = CAPTURE_STATE().lock();
  CaptureState& state = *held;
  if (!state.is_recording) return core::Error("Not recording");

  // Asked to quit, the child's end is no failure; one before it was.
  std::optional<std::string> failure;
  if (state.reader_task) failure = state.reader_task->expect_end();
  if (core::UniqueFd input = std::move(state.ffmpeg_stdin)) {
    // "q" is ffmpeg's quit key; the end of input follows when the pipe closes
    // here. A child that has already gone makes the write fail: ignored.
    static constexpr std::uint8_t quit_key[] = {'q'};
    (void)core::write_all(input.get(), quit_key);
  }
  std::this_thread::sleep_for(recording_finish_wait);

  failure = end_recording_session(state, std::move(failure));
  state.is_recording = false;
  auto path = std::exchange(state.recording_path, std::nullopt);
  if (!path) return core::Error("No recording path found");
  auto contents = check_recording(*path);
  if (!contents) {
    // What failed the session says more than the file it left.
    if (failure) return core::Error(fmt::format("{}{}", recording_failed, *failure));
    return std::move(contents).error();
  }
  // Pictures were written: the clip is the user's, however it ended. Why it
  // ended early stays readable as the capture's failure.
  if (!failure && !contents->complete) failure = "the recording's file was left unfinished";
  if (failure) core::print_err(fmt::format("Recording stopped early ({}), kept: {}", *failure, *path));
  state.stopped_early = std::move(failure);
  remember_recording(*path);
  return std::move(*path);
}

StoppedCapture stop_capture_session() {
  StoppedCapture stopped;
  bool recording = false;
  {
    auto state = CAPTURE_STATE().lock();
    stopped.camera = state->reader_task && !state->reader_task->finished();
    recording = state->is_recording;
    if (recording) stopped.recording_path = state->recording_path;
  }
  // The recording's own stop closes its file; its verdict is for the page
  // that started it, which is gone.
  if (recording) (void)stop_camera_recording();
  std::optional<ReaderTask> task;
  {
    auto state = CAPTURE_STATE().lock();
    task = std::exchange(state->reader_task, std::nullopt);
    state->is_recording = false;
  }
  if (task) {
    task->cancel();
    // Its last frame must reach no virtual camera started after this.
    (void)task->wait_finished(reader_end_wait);
  }
  return stopped;
}

core::Result<std::string> get_recorded_video_base64(std::string path) {
  // The disk is read on a worker of its own, never on the caller's.
  try {
    auto promise = std::make_shared<std::promise<core::Result<std::string>>>();
    auto answer = promise->get_future();
    core::spawn([promise, path = std::move(path)] {
      try {
        auto bytes = read_whole_file(path);
        if (!bytes) {
          promise->set_value(std::move(bytes).error());
          return;
        }
        promise->set_value(core::base64_encode(*bytes));
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return answer.get();
  } catch (const std::exception& e) {
    return core::Error(fmt::format("background task failed: {}", e.what()));
  } catch (...) {
    return core::Error("background task failed");
  }
}

}  // namespace camera_capture
