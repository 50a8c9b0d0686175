#pragma once
// The virtual camera: a v4l2loopback device fed by an `ffmpeg` child at a
// fixed rate. Frames reach it only through queue_frame_for_virtual_camera
// (the producers' bytes) or the command send_frame_to_virtual_camera (the
// page's Base64 text); the loopback writer thread writes the newest one per tick (or repeats the last).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"

namespace virtual_camera {

struct VirtualCameraConfig {
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  std::uint32_t fps = 30;
  std::string camera_name = "Quorvelle Virtual Camera";
};

struct VirtualCameraStatus {
  bool is_active = false;
  std::string camera_name;
  std::string resolution;
  std::uint32_t fps = 0;
  std::uint64_t frame_count = 0;
  // Why a camera that was started reads as inactive: its writer has ended.
  // In JSON only when set, after the other five keys.
  std::optional<std::string> end_reason;
};

void to_json(core::JsonWriter& w, const VirtualCameraStatus& status);

// The module functions behind the camera commands. A start holds
// VIRTUAL_CAMERA while it ends the writer of the camera it replaces and starts
// the new one, so no two writers ever feed the device.
core::Result<VirtualCameraStatus> start_virtual_camera(std::optional<VirtualCameraConfig> config);
core::Result<VirtualCameraStatus> stop_virtual_camera();
// Starts the active camera again with its configuration, so the device
// shows no picture of the producers before until a new frame comes; nothing
// when no camera is active.
core::Result<std::optional<VirtualCameraStatus>> restart_virtual_camera();
VirtualCameraStatus get_virtual_camera_status();

// Hands one JPEG frame to the running virtual camera without waiting.
// Fails with "Virtual camera not running" when no camera is held.
core::Result<void> queue_frame_for_virtual_camera(std::vector<std::uint8_t> frame);
// The command: the frame as strict standard Base64 text, queued as above.
core::Result<void> send_frame_to_virtual_camera(std::string frame_data);

// "/dev/video{N}: {card} ({driver})" or "/dev/video{N}: Unknown device" for
// every node 0 to 19 that exists and opens, but the one the loopback device
// search picks (the virtual camera's own), whatever its name. Never fails,
// prints nothing.
std::vector<std::string> list_video_devices();

}  // namespace virtual_camera

namespace core::args {
// Object form with all four keys, or an array of exactly four values.
template <>
struct ValueReader<virtual_camera::VirtualCameraConfig> {
  static Result<void> read(const Value& v, virtual_camera::VirtualCameraConfig& out);
};
}  // namespace core::args
