#pragma once
// The loopback writer thread and its forwarder. The writer finds the device,
// starts the `ffmpeg` child and writes one frame per tick into its input: the
// newest frame that arrived since the last tick, else the last one again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace virtual_camera {

// Names the writer and forwarder threads carry while they run ("top -H").
inline constexpr const char* writer_thread_name = "vcam-writer";
inline constexpr const char* forwarder_thread_name = "vcam-forwarder";

// 1000 / fps whole milliseconds; fps must lie in min_fps..max_fps.
std::chrono::milliseconds tick_period(std::uint32_t fps);

// The loopback child's arguments, the device path last.
std::vector<std::string> loopback_arguments(const std::string& device, std::uint32_t width, std::uint32_t height,
                                            std::uint32_t fps);

// How the writer's set-up ended: the device found and the child running, or why not.
using WriterStarted = std::promise<core::Result<void>>;

// Starts the writer for a camera that has just opened its frame channel and
// waits until it has found the device and started its child, so that a camera
// that can never show a frame is refused at its start instead of reading as
// active. After that the writer runs on its own and ends by itself when the
// channel ends or something fails; a failed write marks the camera inactive.
core::Result<void> start_loopback_writer(core::Receiver<Frame> frames,
                                         std::shared_ptr<core::Guarded<VirtualCameraStatus>> status,
                                         std::uint32_t width, std::uint32_t height, std::uint32_t fps);

enum class FrameLoopEnd { disconnected, write_failed };

struct FrameLoopResult {
  FrameLoopEnd end;
  std::uint64_t written;
};

// The tick loop: the first tick comes at once and missed ticks are skipped.
// `on_written` gets the new count after every written frame.
FrameLoopResult run_frame_loop(core::Receiver<Frame>& frames, int output_fd, std::chrono::milliseconds period,
                               const std::function<void(std::uint64_t)>& on_written);

// Carries frames from the camera's channel to the writer's until either ends.
void run_forwarder(core::Receiver<Frame> frames, core::Sender<Frame> writer);

}  // namespace virtual_camera
