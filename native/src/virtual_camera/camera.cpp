// The camera, the slot that holds the running one, and the module functions
// behind the camera commands. Lock order: VIRTUAL_CAMERA first, then at most
// one of a camera's own mutexes; the writer thread takes only the status.

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/console.hpp"
#include "virtual_camera/loopback_writer.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace virtual_camera {
namespace {

using VirtualCameraSlot = core::Guarded<std::optional<VirtualCamera>>;

// Created empty on first use; never destroyed, since producers on other
// threads may still send while the process exits.
VirtualCameraSlot& VIRTUAL_CAMERA() {
  static auto* slot = new VirtualCameraSlot;
  return *slot;
}

}  // namespace

VirtualCamera::VirtualCamera(VirtualCameraConfig config)
    : config_(std::move(config)),
      status_(std::make_shared<core::Guarded<VirtualCameraStatus>>(initial_status(config_))),
      is_running_(std::make_shared<core::Guarded<bool>>(false)) {}

core::Result<void> VirtualCamera::start() {
  if (*is_running_->lock()) return core::ok();
  if (config_.fps < min_fps || config_.fps > max_fps) {
    return core::Error(fmt::format("Invalid frame rate {}: the virtual camera supports {} to {} frames per second",
                                   config_.fps, min_fps, max_fps));
  }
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
  auto [sender, receiver] = core::make_channel<Frame>();
  frame_sender_ = std::move(sender);
  auto started = start_loopback_writer(std::move(receiver), status_, config_.width, config_.height, config_.fps);
  if (!started) frame_sender_.reset();
  return started;
}

void VirtualCamera::stop() {
  if (!*is_running_->lock()) return;
  stop_platform_camera();
  status_->lock()->is_active = false;
  *is_running_->lock() = false;
  core::print_out(fmt::format("Virtual camera stopped: {}", config_.camera_name));
}

void VirtualCamera::stop_platform_camera() {
  // Dropping the only sender ends the channel: the writer stops at its next tick.
  frame_sender_.reset();
  core::print_out("Stopping platform-specific virtual camera...");
}

VirtualCameraStatus VirtualCamera::get_status() const {
  return *status_->lock();
}

core::Result<void> VirtualCamera::send_frame(Frame frame) {
  if (!frame_sender_) return core::Error("Virtual camera not started - no frame sender available");
  if (auto sent = frame_sender_->send(std::move(frame)); !sent) {
    return core::Error(fmt::format(
        "Failed to send frame to virtual camera: channel closed. This usually means the virtual camera process "
        "has stopped. Error: {}",
        sent.error().message()));
  }
  return core::ok();
}

core::Result<VirtualCameraStatus> start_virtual_camera(std::optional<VirtualCameraConfig> config) {
  VirtualCamera camera(config ? std::move(*config) : default_config());
  if (auto started = camera.start(); !started) return std::move(started).error();
  VirtualCameraStatus status = camera.get_status();
  std::optional<VirtualCamera> replaced;
  {
    auto slot = VIRTUAL_CAMERA().lock();
    replaced = std::exchange(*slot, std::move(camera));
  }
  // The replaced camera is not stopped: dropping it ends its frame channel.
  return status;
}

core::Result<VirtualCameraStatus> stop_virtual_camera() {
  auto slot = VIRTUAL_CAMERA().lock();
  if (!*slot) return core::Error("Virtual camera not running");
  (*slot)->stop();
  VirtualCameraStatus status = (*slot)->get_status();
  slot->reset();
  return status;
}

VirtualCameraStatus get_virtual_camera_status() {
  auto slot = VIRTUAL_CAMERA().lock();
  return *slot ? (*slot)->get_status() : default_status();
}

core::Result<void> send_frame_to_virtual_camera(std::vector<std::uint8_t> frame) {
  auto slot = VIRTUAL_CAMERA().lock();
  if (!*slot) return core::Error("Virtual camera not running");
  return (*slot)->send_frame(std::move(frame));
}

core::Result<void> send_frame_data_to_virtual_camera(std::string frame_data) {
  auto frame = core::base64_decode(frame_data);
  if (!frame) return core::Error(fmt::format("Failed to decode frame data: {}", frame.error().message()));
  return send_frame_to_virtual_camera(std::move(*frame));
}

}  // namespace virtual_camera
