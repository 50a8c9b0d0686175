#pragma once
// The virtual camera: a v4l2loopback device fed by an `ffmpeg` child at a
// fixed rate. Frames reach it only through send_frame_to_virtual_camera; the
// loopback writer thread writes the newest one per tick (or repeats the last).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"

namespace virtual_camera {

// One complete JPEG image, as the producers cut it from their streams.
using Frame = std::vector<std::uint8_t>;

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

// The frame rates the writer can deliver: its tick of 1000 / fps whole
// milliseconds must be at least 1, and its child, told its input rate, encodes
// nothing at all from 1000 frames a second up ("Output file is empty").
inline constexpr std::uint32_t min_fps = 1;
inline constexpr std::uint32_t max_fps = 999;

VirtualCameraConfig default_config();
// Refuses a frame rate outside min_fps..max_fps, which the writer's tick cannot serve.
core::Result<void> check_config(const VirtualCameraConfig& config);
// A camera's status before its start: inactive, frame_count 0.
VirtualCameraStatus initial_status(const VirtualCameraConfig& config);
// What "get_virtual_camera_status" reports while no camera is held.
VirtualCameraStatus default_status();

void to_json(core::JsonWriter& w, const VirtualCameraStatus& status);

class WriterControl;

class VirtualCamera {
public:
  explicit VirtualCamera(VirtualCameraConfig config);
  VirtualCamera(VirtualCamera&&) noexcept = default;
  VirtualCamera& operator=(VirtualCamera&&) noexcept = default;
  // Ends the camera's writer, as a stop does, but without its lines.
  ~VirtualCamera();

  const VirtualCameraConfig& config() const { return config_; }

  // Opens the frame channel and starts the loopback writer. Refuses a frame
  // rate outside min_fps..max_fps, which the writer's tick cannot serve, and
  // fails with the writer's reason when no loopback device is found or its
  // `ffmpeg` child cannot be started.
  core::Result<void> start();
  // Ends the writer, killing a child that no longer takes frames, before it returns.
  void stop();
  VirtualCameraStatus get_status() const;
  // Queues the frame without waiting, refusing an empty one; the bytes are
  // not inspected otherwise. The channel keeps only the newest frame.
  core::Result<void> send_frame(Frame frame);

  // Picks the node that becomes the virtual camera, printing what it sees.
  static core::Result<std::string> find_loopback_device();

private:
  core::Result<void> start_platform_camera();
  void stop_platform_camera();
  // Closes the frame channel and waits for the writer to end.
  void end_writer();

  VirtualCameraConfig config_;
  std::shared_ptr<core::Guarded<VirtualCameraStatus>> status_;
  std::shared_ptr<core::Guarded<bool>> is_running_;
  std::optional<core::Sender<Frame>> frame_sender_;
  std::shared_ptr<WriterControl> writer_;
};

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
core::Result<void> send_frame_to_virtual_camera(std::vector<std::uint8_t> frame);
// The command's form: the frame as strict standard Base64 text.
core::Result<void> send_frame_data_to_virtual_camera(std::string frame_data);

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
