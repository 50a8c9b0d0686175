#include "camera_capture/reader_task.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/console.hpp"
#include "core/jpeg_cutter.hpp"
#include "core/task_pool.hpp"

namespace camera_capture {

constexpr std::size_t read_area_size = 8192;

struct ReaderTask::Control {
  Control(core::Subprocess process, core::UniqueFd wake_fd, FrameSink frame_sink)
      : child(std::move(process)), wake(std::move(wake_fd)), sink(std::move(frame_sink)) {}

  // Never moved or destroyed while the task runs, so kill() from the
  // canceller and wait() in the task may meet safely.
  core::Subprocess child;
  core::UniqueFd wake;
  FrameSink sink;
  std::atomic<bool> cancelled{false};

  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
};

namespace {

enum class Wait { readable, cancelled, failed };

// Sleeps until the output has data (or its end), or the task is cancelled.
Wait wait_for_output(int output, ReaderTask::Control& control, std::string& error) {
  std::array<pollfd, 2> fds{pollfd{output, POLLIN, 0}, pollfd{control.wake.get(), POLLIN, 0}};
  for (;;) {
    if (control.cancelled.load(std::memory_order_acquire)) return Wait::cancelled;
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = core::system_error_text(errno);
      return Wait::failed;
    }
    if (control.cancelled.load(std::memory_order_acquire) || fds[1].revents) return Wait::cancelled;
    // Errors and hang-ups are reported by the read itself.
    if (fds[0].revents) return Wait::readable;
  }
}

void read_frames(int output, ReaderTask::Control& control) {
  core::JpegCutter cutter;
  std::array<std::uint8_t, read_area_size> area;
  const std::function<bool()> cancelled = [&control] { return control.cancelled.load(std::memory_order_acquire); };
  for (;;) {
    std::string error;
    Wait wait = wait_for_output(output, control, error);
    if (wait == Wait::cancelled) return;
    auto count = wait == Wait::failed ? core::Result<std::size_t>(core::Error(error)) : core::read_some(output, area);
    if (!count) {
      core::print_err(fmt::format("Failed to read from ffmpeg stdout: {}", count.error().message()));
      return;
    }
    if (*count == 0) return;
    cutter.append(std::span<const std::uint8_t>(area.data(), *count));
    // Every complete frame is handed over before the next read, so a slow
    // virtual camera slows the reading instead of piling up frames.
    while (auto frame = cutter.next_image()) {
      control.sink.to_virtual_camera(*frame);
      if (cancelled()) return;
      control.sink.to_preview(*frame, cancelled);
      cutter.drop_image();
    }
  }
}

void run(const std::shared_ptr<ReaderTask::Control>& control, core::UniqueFd output) {
  try {
    read_frames(output.get(), *control);
  } catch (const std::exception& e) {
    core::print_err(fmt::format("Capture reader stopped: {}", e.what()));
  } catch (...) {
    core::print_err("Capture reader stopped");
  }
  output.reset();
  control->child.kill();
  (void)control->child.wait();
  {
    std::lock_guard lock(control->done_mutex);
    control->done = true;
  }
  control->done_changed.notify_all();
}

}  // namespace

core::Result<ReaderTask> ReaderTask::start(core::UniqueFd output, core::Subprocess child, FrameSink sink) {
  core::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return core::Error(core::system_error_text(errno));
  auto control = std::make_shared<Control>(std::move(child), std::move(wake), std::move(sink));
  try {
    core::spawn([control, output = std::move(output)]() mutable { run(control, std::move(output)); });
  } catch (const std::exception& e) {
    // The child must not outlive a task that never ran.
    control->child.kill();
    (void)control->child.wait();
    return core::Error(fmt::format("Failed to start the capture reader: {}", e.what()));
  }
  return ReaderTask(std::move(control));
}

void ReaderTask::cancel() const {
  control_->cancelled.store(true, std::memory_order_release);
  std::uint64_t one = 1;
  // Cannot fail short of a counter overflow, which a second cancel can't reach.
  (void)!::write(control_->wake.get(), &one, sizeof one);
  control_->child.kill();
}

bool ReaderTask::finished() const {
  std::lock_guard lock(control_->done_mutex);
  return control_->done;
}

bool ReaderTask::wait_finished(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(control_->done_mutex);
  return control_->done_changed.wait_for(lock, timeout, [&] { return control_->done; });
}

}  // namespace camera_capture
