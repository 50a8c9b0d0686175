// The camera: its start, stop, status and frame hand-off. Lock order:
// VIRTUAL_CAMERA (commands.cpp) first, then at most one of a camera's own
// mutexes; the writer thread takes only the status.

#include "virtual_camera/camera.hpp"

#include <fmt/format.h>

#include "core/console.hpp"
#include "virtual_camera/loopback_writer.hpp"

namespace virtual_camera {
namespace {

// How long a stopping writer's child may take to finish by itself before it
// is killed: a device that takes no more frames would keep it for ever.
constexpr std::chrono::milliseconds writer_grace{2000};

}  // namespace

VirtualCamera::VirtualCamera(VirtualCameraConfig config)
    : config_(std::move(config)),
      status_(std::make_shared<core::Guarded<VirtualCameraStatus>>(initial_status(config_))),
      is_running_(std::make_shared<core::Guarded<bool>>(false)) {}

VirtualCamera::~VirtualCamera() { end_writer(); }

void VirtualCamera::end_writer() {
  // Dropping the only sender ends the channel: the writer stops at its next tick.
  frame_sender_.reset();
  if (!writer_) return;
  // Its next tick, and the child's time to finish writing what it holds.
  writer_->await_end(tick_period(config_.fps) + writer_grace);
  writer_.reset();
}

core::Result<void> check_config(const VirtualCameraConfig& config) {
  if (config.fps < min_fps || config.fps > max_fps) {
    return core::Error(fmt::format("Invalid frame rate {}: the virtual camera supports {} to {} frames per second",
                                   config.fps, min_fps, max_fps));
  }
  return core::ok();
}

core::Result<void> VirtualCamera::start() {
  if (*is_running_->lock()) return core::ok();
  if (auto checked = check_config(config_); !checked) return checked;
  if (auto started = start_platform_camera(); !started) return started;
  {
    auto status = status_->lock();
    status->is_active = true;
    status->frame_count = 0;
  }
  *is_running_->lock() = true;
  core::print_out(fmt::format("Virtual camera started: {}", config_.camera_name));
  return core::ok();
}

core::Result<void> VirtualCamera::start_platform_camera() {
  // The writer uses only the newest frame at each tick, so that is all the
  // channel keeps: a writer stuck in a write lets no frames pile up.
  auto [sender, receiver] = core::make_channel_keeping_newest<Frame>(1);
  frame_sender_ = std::move(sender);
  auto started = start_loopback_writer(std::move(receiver), status_, config_.width, config_.height, config_.fps);
  if (!started) {
    frame_sender_.reset();
    return std::move(started).error();
  }
  writer_ = std::move(*started);
  return core::ok();
}

void VirtualCamera::stop() {
  if (!*is_running_->lock()) return;
  stop_platform_camera();
  status_->lock()->is_active = false;
  *is_running_->lock() = false;
  core::print_out(fmt::format("Virtual camera stopped: {}", config_.camera_name));
}

void VirtualCamera::stop_platform_camera() {
  core::print_out("Stopping platform-specific virtual camera...");
  end_writer();
}

VirtualCameraStatus VirtualCamera::get_status() const { return *status_->lock(); }

core::Result<void> VirtualCamera::send_frame(Frame frame) {
  if (!frame_sender_) return core::Error("Virtual camera not started - no frame sender available");
  // The writer would repeat it as a picture of no bytes.
  if (frame.empty()) return core::Error("Empty frame");
  if (auto sent = frame_sender_->send(std::move(frame)); !sent) {
    return core::Error(fmt::format(
        "Failed to send frame to virtual camera: channel closed. This usually means the virtual camera process "
        "has stopped. Error: {}",
        sent.error().message()));
  }
  return core::ok();
}

}  // namespace virtual_camera
