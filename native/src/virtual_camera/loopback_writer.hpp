#pragma once
// The loopback writer thread. It finds the device,
// starts the `ffmpeg` child and writes one frame per tick into its input: the
// newest frame that arrived since the last tick, else the last one again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/subprocess.hpp"
#include "virtual_camera/camera.hpp"

namespace virtual_camera {

// The name the writer thread carries while it runs ("top -H").
inline constexpr const char* writer_thread_name = "vcam-writer";

// 1000 / fps whole milliseconds; fps must lie in min_fps..max_fps.
std::chrono::milliseconds tick_period(std::uint32_t fps);

// The loopback child's arguments, the device path last.
std::vector<std::string> loopback_arguments(const std::string& device, std::uint32_t width, std::uint32_t height,
                                            std::uint32_t fps);

// What a camera holds of its running writer: its child (to kill it), and
// whether the writer has ended. The writer thread fills it in.
class WriterControl {
public:
  using Clock = std::chrono::steady_clock;

  // The writer's child while it lives; nullptr before it is released.
  void hold_child(core::Subprocess* child);
  void mark_ended();

  // Waits until the writer has ended. One that has not ended within `grace`
  // (its child stopped reading, or the device stopped taking frames) has its
  // child killed, which fails the write it waits in, and is waited for again.
  void await_end(std::chrono::milliseconds grace);

private:
  mutable std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  core::Subprocess* child_ = nullptr;
};

// How the writer's set-up ended: the device found and the child running, or why not.
using WriterStarted = std::promise<core::Result<void>>;

// Starts the writer for a camera that has just opened its frame channel and
// waits until it has found the device and started its child, so that a camera
// that can never show a frame is refused at its start instead of reading as
// active. After that the writer runs on its own and ends by itself when the
// channel ends or something fails; a failed write marks the camera inactive.
core::Result<std::shared_ptr<WriterControl>> start_loopback_writer(
    core::Receiver<Frame> frames, std::shared_ptr<core::Guarded<VirtualCameraStatus>> status, std::uint32_t width,
    std::uint32_t height, std::uint32_t fps);

enum class FrameLoopEnd { disconnected, write_failed };

struct FrameLoopResult {
  FrameLoopEnd end;
  std::uint64_t written;
};

// The tick loop: the first tick comes at once and missed ticks are skipped.
// `on_written` gets the new count after every written frame.
FrameLoopResult run_frame_loop(core::Receiver<Frame>& frames, int output_fd, std::chrono::milliseconds period,
                               const std::function<void(std::uint64_t)>& on_written);

}  // namespace virtual_camera
