#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <fmt/format.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "camera_capture/camera_capture.hpp"
#include "core/base64.hpp"
#include "core/fd.hpp"
#include "core/huge_pages.hpp"
#include "core/task_pool.hpp"

namespace camera_capture {
namespace {

core::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  // The name is passed as a C string: a NUL would cut it and name another file.
  if (path.find('\0') != std::string::npos) return core::Error("file name contained an unexpected NUL byte");
  // A FIFO would never answer and a device such as /dev/zero never end.
  auto opened = core::open_regular_file(path);
  if (!opened) return std::move(opened).error();
  core::UniqueFd file = std::move(opened).value();
  struct stat info {};
  std::vector<std::uint8_t> bytes;
  // One spare byte lets the read that meets the end of a file of the
  // reported size go without growing the buffer. The size is a hint only:
  // a file still being written may grow.
  std::size_t expected = ::fstat(file.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  core::resize_large(bytes, expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    auto count = core::read_some(file.get(), std::span<std::uint8_t>(bytes).subspan(filled));
    if (!count) return std::move(count).error();
    if (*count == 0) break;
    filled += *count;
  }
  bytes.resize(filled);
  return bytes;
}

constexpr std::string_view recording_failed = "Recording failed: ";

// A recording the page can play: a regular file with something in it. The
// file is looked at once.
core::Result<std::string> check_recording(std::string path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return core::Error(fmt::format("{}{}: {}", recording_failed, path, core::system_error_text(errno)));
  if (!S_ISREG(info.st_mode)) return core::Error(fmt::format("{}{} is not a regular file", recording_failed, path));
  if (info.st_size == 0) return core::Error(fmt::format("{}nothing was written to {}", recording_failed, path));
  return path;
}

}  // namespace

core::Result<void> start_camera_recording(core::AppHandle app, std::optional<std::string> device_id) {
  {
    // The test and the start take the state separately: two overlapping
    // calls may both pass, and the second session then replaces the first.
    if (CAPTURE_STATE().lock()->is_recording) return core::Error("Already recording");
  }
  return start_ffmpeg_process(std::move(app), device_id, true);
}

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

  if (auto task = std::exchange(state.reader_task, std::nullopt)) {
    task->cancel();
    // The file is judged as the child left it, with the child's exit known.
    (void)task->wait_finished(reader_end_wait);
    if (!failure) failure = task->failure();
  }
  state.is_recording = false;
  auto path = std::exchange(state.recording_path, std::nullopt);
  if (!path) return core::Error("No recording path found");
  if (failure) return core::Error(fmt::format("{}{}", recording_failed, *failure));
  return check_recording(std::move(*path));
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
  } catch (...) {
    return core::Error("background task failed");
  }
}

}  // namespace camera_capture
