#pragma once
// The capture reader task: a thread that owns the capture child and its
// output pipe, cuts the output into JPEG frames, hands each to the virtual
// camera and offers it as the newest preview frame.
//
// Cancelling takes effect at the task's waits: the wait for the child's
// output is woken at once, and a pending hand-over to the virtual camera is
// followed by no further work. The child is killed by the canceller and, when
// the task ends for any reason, killed and reaped by the task itself.

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/fd.hpp"
#include "core/subprocess.hpp"

namespace camera_capture {

// Receives each frame as it is cut from the stream. `cancelled` tells whether
// the task was cancelled; a sink checks it under the lock it takes, so that no
// frame of a cancelled session is stored after the canceller released it.
struct FrameSink {
  std::function<void(std::span<const std::uint8_t> frame)> to_virtual_camera;
  std::function<void(std::span<const std::uint8_t> frame, const std::function<bool()>& cancelled)> to_preview;
};

class ReaderTask {
public:
  // Starts the task on its own worker. On failure the child is killed and
  // reaped before this returns.
  static core::Result<ReaderTask> start(core::UniqueFd output, core::Subprocess child, FrameSink sink);

  // Asks the task to end and kills the child; returns at once.
  void cancel() const;
  bool finished() const;
  // Waits until the task has ended and reaped its child (for tests and
  // benchmarks); false on timeout.
  bool wait_finished(std::chrono::milliseconds timeout) const;

  struct Control;

private:
  explicit ReaderTask(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  std::shared_ptr<Control> control_;
};

}  // namespace camera_capture
