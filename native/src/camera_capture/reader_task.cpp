#include "camera_capture/reader_task.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/jpeg_cutter.hpp"
#include "core/stderr_forwarder.hpp"
#include "core/task_pool.hpp"

namespace camera_capture {

using namespace std::chrono_literals;

constexpr std::size_t read_area_size = 8192;

// A child whose output has ended is given this long to exit by itself before
// it is killed, so that its own exit status is known.
constexpr auto exit_grace = 1000ms;

struct ReaderTask::Control {
  Control(core::Subprocess process, core::UniqueFd wake_fd, FrameSink frame_sink, PictureLimits picture_limits)
      : child(std::move(process)), wake(std::move(wake_fd)), sink(std::move(frame_sink)), limits(picture_limits) {}

  // Never moved or destroyed while the task runs, so kill() from the
  // canceller and wait() in the task may meet safely.
  core::Subprocess child;
  core::UniqueFd wake;
  FrameSink sink;
  PictureLimits limits;
  std::atomic<bool> cancelled{false};

  // The session's outcome, shared with the commands under a lock of its own.
  std::mutex outcome_mutex;
  bool end_expected = false;
  std::optional<std::string> failure;

  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
};

namespace {

enum class Wait { readable, cancelled, failed, no_picture };

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point no_deadline = Clock::time_point::max();

// Sleeps until the output has data (or its end), or the task is cancelled,
// or the deadline for the next picture passes.
Wait wait_for_output(int output, ReaderTask::Control& control, Clock::time_point deadline, std::string& error) {
  std::array<pollfd, 2> fds{pollfd{output, POLLIN, 0}, pollfd{control.wake.get(), POLLIN, 0}};
  for (;;) {
    if (control.cancelled.load(std::memory_order_acquire)) return Wait::cancelled;
    int timeout = -1;
    if (deadline != no_deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = core::system_error_text(errno);
      return Wait::failed;
    }
    if (control.cancelled.load(std::memory_order_acquire) || fds[1].revents) return Wait::cancelled;
    // Errors and hang-ups are reported by the read itself.
    if (fds[0].revents) return Wait::readable;
    if (n == 0) return Wait::no_picture;
  }
}

enum class End { cancelled, output_ended, no_first_picture, pictures_stopped };

End read_frames(int output, ReaderTask::Control& control) {
  core::JpegCutter cutter;
  std::array<std::uint8_t, read_area_size> area;
  const std::function<bool()> cancelled = [&control] { return control.cancelled.load(std::memory_order_acquire); };
  Clock::time_point picture_deadline = Clock::now() + control.limits.first;
  bool had_picture = false;
  for (;;) {
    std::string error;
    Wait wait = wait_for_output(output, control, picture_deadline, error);
    if (wait == Wait::cancelled) return End::cancelled;
    if (wait == Wait::no_picture) return had_picture ? End::pictures_stopped : End::no_first_picture;
    auto count = wait == Wait::failed ? core::Result<std::size_t>(core::Error(error)) : core::read_some(output, area);
    if (!count) {
      core::print_err(fmt::format("Failed to read from ffmpeg stdout: {}", count.error().message()));
      return End::output_ended;
    }
    if (*count == 0) return End::output_ended;
    cutter.append(std::span<const std::uint8_t>(area.data(), *count));
    // Every complete frame is handed over before the next read, so a slow
    // virtual camera slows the reading instead of piling up frames.
    bool cut_any = false;
    while (auto frame = cutter.next_image()) {
      cut_any = true;
      control.sink.to_virtual_camera(*frame);
      if (cancelled()) return End::cancelled;
      control.sink.to_preview(*frame, cancelled);
      cutter.drop_image();
    }
    // Counted from the end of the hand-over: a virtual camera that kept the
    // reader waiting is no silent camera, and bytes it left unread come first.
    if (cut_any) {
      had_picture = true;
      picture_deadline = Clock::now() + control.limits.between;
    }
  }
}

// The child's own exit status when it exits within the grace, else nothing
// (it is killed afterwards either way).
std::optional<core::ExitStatus> own_exit(ReaderTask::Control& control) {
  const auto until = Clock::now() + exit_grace;
  for (;;) {
    if (auto status = control.child.try_wait()) return status;
    if (control.cancelled.load(std::memory_order_acquire) || Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// In ffmpeg's own words where it left any: its last line names the device or
// file it could not open. A signal says more than whatever it printed last.
std::string end_reason(const std::optional<core::ExitStatus>& exit, const std::string& last_line) {
  if (exit && exit->signal()) return fmt::format("ffmpeg was stopped by {}", exit->describe());
  if (!last_line.empty()) return last_line;
  if (exit) return fmt::format("ffmpeg ended with {}", exit->describe());
  return "ffmpeg stopped sending pictures";
}

double seconds(std::chrono::milliseconds span) { return std::chrono::duration<double>(span).count(); }

std::string no_picture_reason(End end, const PictureLimits& limits) {
  if (end == End::no_first_picture) return fmt::format("no picture within {:g} seconds", seconds(limits.first));
  return fmt::format("no picture for {:g} seconds", seconds(limits.between));
}

void record_end(ReaderTask::Control& control, End end, const std::optional<core::ExitStatus>& exit,
                const std::string& last_line) {
  std::lock_guard lock(control.outcome_mutex);
  if (end == End::cancelled || control.cancelled.load(std::memory_order_acquire) || control.failure) return;
  if (end == End::no_first_picture || end == End::pictures_stopped) {
    control.failure = no_picture_reason(end, control.limits);
    return;
  }
  // Asked to quit, the child ends as it should unless its status says not.
  bool failed_exit = exit && !exit->success();
  if (!control.end_expected || failed_exit) control.failure = end_reason(exit, last_line);
}

void run(const std::shared_ptr<ReaderTask::Control>& control, core::UniqueFd output,
         std::optional<core::StderrForwarder> log) {
  End end = End::output_ended;
  try {
    end = read_frames(output.get(), *control);
  } catch (const std::exception& e) {
    core::print_err(fmt::format("Capture reader stopped: {}", e.what()));
  } catch (...) {
    core::print_err("Capture reader stopped");
  }
  output.reset();
  std::optional<core::ExitStatus> exit = end == End::output_ended ? own_exit(*control) : std::nullopt;
  control->child.kill();
  (void)control->child.wait();
  std::string last_line = log ? log->finish() : std::string();
  record_end(*control, end, exit, last_line);
  {
    std::lock_guard lock(control->done_mutex);
    control->done = true;
  }
  control->done_changed.notify_all();
}

}  // namespace

core::Result<ReaderTask> ReaderTask::start(core::UniqueFd output, core::Subprocess child, FrameSink sink,
                                           PictureLimits limits) {
  core::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return core::Error(core::system_error_text(errno));
  std::optional<core::StderrForwarder> log;
  if (core::UniqueFd errors = child.take_stderr()) {
    auto started = core::StderrForwarder::start(std::move(errors));
    if (started) log = std::move(*started);
  }
  auto control = std::make_shared<Control>(std::move(child), std::move(wake), std::move(sink), limits);
  try {
    core::spawn([control, output = std::move(output), log = std::move(log)]() mutable {
      run(control, std::move(output), std::move(log));
    });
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

std::optional<std::string> ReaderTask::expect_end() const {
  std::lock_guard lock(control_->outcome_mutex);
  control_->end_expected = true;
  return control_->failure;
}

std::optional<std::string> ReaderTask::failure() const {
  std::lock_guard lock(control_->outcome_mutex);
  return control_->failure;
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
