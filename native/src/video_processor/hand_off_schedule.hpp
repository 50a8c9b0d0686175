#pragma once
// When each decoded frame goes on to the virtual camera. The decoder's frames
// come at its output rate on average but some tens of milliseconds early or
// late, and the camera's writer takes only the newest frame once per tick
// (every 33 ms at 30 fps, a little faster than 30 frames a second): two frames
// handed on between the same two ticks lose the older one.
//
// Frame i of a pass is due at its slot, the first frame's arrival plus i
// frame periods, so the schedule never drifts. With a camera running, a new
// picture also goes in the middle half of a tick's interval, clear of the
// moment the writer wakes (the picture must have reached it, and it may wake
// late), and in a later interval than the picture before it. A repeat of the previous picture (the decoder repeats
// pictures of a variable-rate clip) may share a tick, since nothing is lost.
// The writer's ticks come a little faster than the frames, so pictures held
// back behind a late one close up on their slots again; a picture is held back
// at most `longest_hold` behind its slot, so a long stall of the decoder costs
// pictures, never the pace. The decoder's own delay makes a variable-rate
// clip's pictures come late and in bunches (it holds frames back by a number
// of input frames, which at a low rate is long), so a picture may also always
// wait a few frame periods after its arrival for a tick of its own.

#include <chrono>
#include <cstdint>
#include <optional>

#include "virtual_camera/virtual_camera.hpp"

namespace video_processor {

class HandOffSchedule {
public:
  using Clock = std::chrono::steady_clock;

  // `frames_per_second`: the decoder's output rate; `ticks`: when the
  // camera's writer takes frames, none without a camera.
  HandOffSchedule(double frames_per_second, std::optional<virtual_camera::WriterTicks> ticks);

  // The time the frame that arrived at `arrival` is to be handed on; the
  // first call anchors the schedule. `repeat`: the same picture as the frame before.
  Clock::time_point due(Clock::time_point arrival, bool repeat = false);

  static constexpr int longest_hold_in_frames = 10;
  static constexpr int hold_after_arrival_in_frames = 4;

private:
  Clock::time_point slot(std::uint64_t index) const;
  Clock::duration hold_after_arrival() const;
  // The writer's tick that takes a frame handed on at `t`.
  std::int64_t taking_tick(Clock::time_point t) const;
  // `t`, or the end of the unsafe moment around a tick when it falls in one.
  Clock::time_point clear_of_ticks(Clock::time_point t) const;

  double frames_per_second_;
  std::optional<virtual_camera::WriterTicks> ticks_;
  Clock::duration margin_{};
  std::optional<Clock::time_point> anchor_;
  std::optional<std::int64_t> previous_tick_;
  Clock::time_point previous_;
  std::uint64_t index_ = 0;
};

}  // namespace video_processor
