// The module's commands and the functions the other modules call, all over
// VIRTUAL_CAMERA, the slot that holds the running camera.

#include <fmt/format.h>

#include "core/base64.hpp"
#include "virtual_camera/camera.hpp"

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

core::Result<VirtualCameraStatus> start_virtual_camera(std::optional<VirtualCameraConfig> config) {
  VirtualCamera camera(config ? std::move(*config) : default_config());
  // A configuration the writer cannot serve leaves the running camera alone.
  if (auto checked = check_config(camera.config()); !checked) return std::move(checked).error();
  auto slot = VIRTUAL_CAMERA().lock();
  // The replaced camera is not stopped, but its writer ends before the new
  // one looks for the device.
  slot->reset();
  if (auto started = camera.start(); !started) return std::move(started).error();
  VirtualCameraStatus status = camera.get_status();
  *slot = std::move(camera);
  return status;
}

core::Result<std::optional<VirtualCameraStatus>> restart_virtual_camera() {
  std::optional<VirtualCameraConfig> config;
  {
    auto slot = VIRTUAL_CAMERA().lock();
    if (*slot && (*slot)->get_status().is_active) config = (*slot)->config();
  }
  if (!config) return std::optional<VirtualCameraStatus>();
  auto status = start_virtual_camera(std::move(config));
  if (!status) return std::move(status).error();
  return std::optional<VirtualCameraStatus>(std::move(*status));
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

core::Result<void> queue_frame_for_virtual_camera(std::vector<std::uint8_t> frame) {
  auto slot = VIRTUAL_CAMERA().lock();
  if (!*slot) return core::Error("Virtual camera not running");
  return (*slot)->send_frame(std::move(frame));
}

core::Result<void> send_frame_to_virtual_camera(std::string frame_data) {
  auto frame = core::base64_decode(frame_data);
  if (!frame) return core::Error(fmt::format("Failed to decode frame data: {}", frame.error().message()));
  return queue_frame_for_virtual_camera(std::move(*frame));
}

}  // namespace virtual_camera
