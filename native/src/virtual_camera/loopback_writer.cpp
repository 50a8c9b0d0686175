#include "virtual_camera/loopback_writer.hpp"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/fd.hpp"
#include "core/subprocess.hpp"
#include "core/task_pool.hpp"

namespace virtual_camera {
namespace {

using Clock = std::chrono::steady_clock;

// Names a pool worker for as long as it runs one of our jobs.
class ScopedThreadName {
public:
  explicit ScopedThreadName(const char* name) {
    saved_ = pthread_getname_np(pthread_self(), previous_, sizeof previous_) == 0;
    pthread_setname_np(pthread_self(), name);
  }
  ~ScopedThreadName() {
    if (saved_) pthread_setname_np(pthread_self(), previous_);
  }
  ScopedThreadName(const ScopedThreadName&) = delete;
  ScopedThreadName& operator=(const ScopedThreadName&) = delete;

private:
  char previous_[16] = {};
  bool saved_ = false;
};

// Missed ticks are skipped: after a slow write the next tick is the first
// one still to come, never a burst of catch-ups.
Clock::time_point following_tick(Clock::time_point tick, Clock::duration step, Clock::duration period,
                                 Clock::time_point now) {
  auto next = tick + step;
  if (next <= now) next += ((now - next) / period + 1) * period;
  return next;
}

// While a clip brings at most one new picture a tick (one no faster than the
// writer), the ticks are drawn towards the middle between two pictures. A
// tick right beside the pictures' arrivals lets a little jitter put two of
// them into one tick, where only the newer is shown, and none into the next;
// and the whole-millisecond period drifts against the clip's own rate, so
// without this every tick comes to lie beside an arrival now and then.
// `lead` is how long before its tick the tick's one new picture came.
Clock::duration phase_correction(std::size_t arrivals, Clock::duration lead, Clock::duration period) {
  if (arrivals != 1) return Clock::duration::zero();
  return std::clamp((period / 2 - lead) / 4, -period / 16, period / 16);
}

// Tells the camera the writer has ended, on every way out of it.
struct EndNotice {
  std::shared_ptr<WriterControl> control;
  ~EndNotice() { control->mark_ended(); }
};

// Lets the camera kill the child for as long as it lives, and no longer.
struct ChildHold {
  ChildHold(WriterControl& control, core::Subprocess& child) : control_(control) { control_.hold_child(&child); }
  ~ChildHold() { control_.hold_child(nullptr); }
  ChildHold(const ChildHold&) = delete;
  ChildHold& operator=(const ChildHold&) = delete;

private:
  WriterControl& control_;
};

void run_loopback_writer(core::Receiver<Frame> frames, std::shared_ptr<core::Guarded<VirtualCameraStatus>> status,
                         std::uint32_t width, std::uint32_t height, std::uint32_t fps, WriterStarted started,
                         std::shared_ptr<WriterControl> control) {
  EndNotice end_notice{control};
  ScopedThreadName thread_name(writer_thread_name);
  core::print_out("Starting Linux v4l2loopback virtual camera...");

  auto device = VirtualCamera::find_loopback_device();
  if (!device) {
    core::print_err(fmt::format("Failed to find v4l2loopback device: {}", device.error().message()));
    core::print_err("Make sure v4l2loopback is installed and loaded:");
    core::print_err("  sudo modprobe v4l2loopback card_label=\"Quorvelle Virtual Camera\"");
    started.set_value(std::move(device).error());
    return;
  }
  core::print_out(fmt::format("Using v4l2loopback device: {}", *device));

  auto child = core::Subprocess::spawn("ffmpeg", loopback_arguments(*device, width, height, fps),
                                       {core::Stdio::pipe, core::Stdio::null, core::Stdio::inherit});
  if (!child) {
    auto failure = fmt::format("Failed to start FFmpeg process: {}", child.error().message());
    core::print_err(failure);
    core::print_err("Make sure FFmpeg is installed: sudo apt install ffmpeg");
    started.set_value(core::Error(std::move(failure)));
    return;
  }
  ChildHold child_hold(*control, *child);
  core::UniqueFd input = child->take_stdin();
  if (!input) {
    core::print_err("Failed to get FFmpeg stdin");
    started.set_value(core::Error("Failed to get FFmpeg stdin"));
    return;  // releasing the handle kills the child
  }
  started.set_value(core::ok());

  core::print_out(
      fmt::format("Virtual camera frame processing started with resolution {}x{} at {} FPS", width, height, fps));

  // The writer takes straight from the camera's channel, which keeps only the
  // newest frame: no thread between them whose wake-up could make a frame
  // miss its tick.
  FrameLoopResult result = run_frame_loop(frames, input.get(), tick_period(fps),
                                          [&](std::uint64_t count) { status->lock()->frame_count = count; });

  // The child sees the end of its input, finishes and exits by itself.
  input.reset();
  auto exit_status = child->wait();
  std::string child_end = exit_status ? exit_status->describe() : exit_status.error().message();
  if (exit_status) {
    core::print_out(fmt::format("FFmpeg process finished with status: {}", child_end));
  } else {
    core::print_err(fmt::format("Error waiting for FFmpeg process: {}", child_end));
  }
  core::print_out(fmt::format("Linux virtual camera stopped after {} frames", result.written));
  if (result.end == FrameLoopEnd::write_failed) {
    // The device gets nothing more, so the camera must not read as active.
    auto held = status->lock();
    held->is_active = false;
    held->end_reason = fmt::format("the loopback device's ffmpeg ended ({})", child_end);
  }
}

}  // namespace

void WriterControl::hold_child(core::Subprocess* child) {
  std::lock_guard lock(mutex_);
  child_ = child;
}

void WriterControl::mark_ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  ended_cv_.notify_all();
}

void WriterControl::await_end(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  if (ended_cv_.wait_for(lock, grace, [&] { return ended_; })) return;
  if (child_) child_->kill();
  ended_cv_.wait(lock, [&] { return ended_; });
}

std::chrono::milliseconds tick_period(std::uint32_t fps) { return std::chrono::milliseconds(1000 / fps); }

std::vector<std::string> loopback_arguments(const std::string& device, std::uint32_t width, std::uint32_t height,
                                            std::uint32_t fps) {
  // "-framerate" tells the MJPEG reader the rate it is fed at; without it the
  // reader assumes 25 and the "fps" filter duplicates every sixth frame.
  return {"-analyzeduration", "0", "-probesize", "32768", "-f", "mjpeg", "-framerate", std::to_string(fps), "-i",
          "pipe:0", "-f", "v4l2", "-pix_fmt", "rgb24", "-vf",
          // Bilinear: the upscale is most of the child's work, and the
          // default bicubic costs much more for a barely sharper picture.
          fmt::format("scale={}:{}:flags=bilinear,fps={}", width, height, fps), device};
}

core::Result<std::shared_ptr<WriterControl>> start_loopback_writer(
    core::Receiver<Frame> frames, std::shared_ptr<core::Guarded<VirtualCameraStatus>> status, std::uint32_t width,
    std::uint32_t height, std::uint32_t fps) {
  WriterStarted started;
  auto outcome = started.get_future();
  auto control = std::make_shared<WriterControl>();
  core::spawn([frames = std::move(frames), status = std::move(status), width, height, fps, started = std::move(started),
               control]() mutable {
    run_loopback_writer(std::move(frames), std::move(status), width, height, fps, std::move(started),
                        std::move(control));
  });
  if (auto result = outcome.get(); !result) return std::move(result).error();
  return control;
}

namespace {

// The pipe's reading end has closed: the child has exited.
bool reader_gone(int output_fd) {
  pollfd watched{.fd = output_fd, .events = POLLOUT, .revents = 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

FrameLoopResult run_frame_loop(core::Receiver<Frame>& frames, int output_fd, std::chrono::milliseconds period,
                               const std::function<void(std::uint64_t)>& on_written) {
  std::optional<Frame> last;
  std::uint64_t written = 0;
  auto tick = Clock::now();
  for (;;) {
    // Frames are taken as they come until the tick, so the writer knows when
    // the tick's newest came. Only the newest can win the tick, so older ones
    // are dropped as they are taken rather than kept pending.
    std::optional<Frame> newest;
    std::size_t arrivals = 0;
    Clock::time_point arrived;
    Frame incoming;
    core::TryReceive state;
    while ((state = frames.receive_until(incoming, tick)) == core::TryReceive::value) {
      newest = std::move(incoming);
      ++arrivals;
      arrived = Clock::now();
    }
    if (state == core::TryReceive::disconnected) {
      core::print_out("Virtual camera channel disconnected, stopping FFmpeg writer");
      return {FrameLoopEnd::disconnected, written};
    }
    if (newest) last = std::move(newest);

    if (!last && reader_gone(output_fd)) {
      // Nothing to write yet, but a child that has gone must not read as a
      // camera waiting for its first picture.
      core::print_err("Failed to write frame to FFmpeg: the child no longer reads its input");
      return {FrameLoopEnd::write_failed, written};
    }
    if (last) {
      if (auto wrote = core::write_all(output_fd, *last); !wrote) {
        core::print_err(fmt::format("Failed to write frame to FFmpeg: {}", wrote.error().message()));
        return {FrameLoopEnd::write_failed, written};
      }
      ++written;
      if (written % 30 == 0) core::print_out(fmt::format("Sent {} frames to virtual camera via FFmpeg", written));
      on_written(written);
    }
    tick = following_tick(tick, period + phase_correction(arrivals, tick - arrived, period), period, Clock::now());
  }
}

}  // namespace virtual_camera
