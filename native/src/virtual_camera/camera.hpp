#pragma once
// The camera behind the commands, its frames and the checks of its configuration.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace virtual_camera {

// One complete JPEG image, as the producers cut it from their streams.
using Frame = std::vector<std::uint8_t>;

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

}  // namespace virtual_camera
