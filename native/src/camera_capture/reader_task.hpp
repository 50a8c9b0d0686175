#pragma once
// The capture reader task: a thread that owns the capture child and its
// output pipe, cuts the output into JPEG frames, hands each to the virtual
// camera and offers it as the newest preview frame.
//
// Cancelling takes effect at the task's waits: the wait for the child's
// output is woken at once, and a pending hand-over to the virtual camera is
// followed by no further work. The child is killed by the canceller and, when
// the task ends for any reason, killed and reaped by the task itself.
//
// A session whose child ends without being asked to, gives no first picture
// before its deadline, or stops giving pictures (a camera that froze) has failed; the task keeps the reason, in words
// of ffmpeg's own where it left some on its standard error (which the task passes on to ours). The task takes no lock
// of the commands for this: they read the reason through their handle.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// How long the task waits for pictures before it takes the camera for failed:
// the first may take a while (the device opens), later ones come steadily.
struct PictureLimits {
  std::chrono::milliseconds first;
  std::chrono::milliseconds between;
};

class ReaderTask {
public:
  // Starts the task on its own worker; a standard error the child was given
  // as a pipe is passed on line by line. The session fails when a picture
  // is later than `limits` allow. On failure to start, the child is killed
  // and reaped before this returns.
  static core::Result<ReaderTask> start(core::UniqueFd output, core::Subprocess child, FrameSink sink,
                                        PictureLimits limits);

  // Asks the task to end and kills the child; returns at once. A cancelled
  // session has not failed.
  void cancel() const;
  // The child has been asked to quit: its end from now on is no failure,
  // unless it ends with a failing exit status. Returns the failure, if any,
  // the session already had.
  std::optional<std::string> expect_end() const;
  // Why the session failed, or nothing while it runs or when it did not.
  std::optional<std::string> failure() const;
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
