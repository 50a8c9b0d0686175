#include "video_processor/hand_off_schedule.hpp"

#include <algorithm>

namespace video_processor {
namespace {

using Clock = HandOffSchedule::Clock;

// Floor division, also for times before the first tick.
std::int64_t floor_div(Clock::duration a, Clock::duration b) {
  std::int64_t q = a.count() / b.count();
  if (a.count() % b.count() < 0) --q;
  return q;
}

}  // namespace

HandOffSchedule::HandOffSchedule(double frames_per_second, std::optional<virtual_camera::WriterTicks> ticks)
    : frames_per_second_(frames_per_second), ticks_(ticks) {
  // A quarter of a tick either side of it: the frame must have crossed to the
  // writer before it wakes, and the writer may wake late.
  if (ticks_) margin_ = std::chrono::duration_cast<Clock::duration>(ticks_->period) / 4;
}

Clock::duration HandOffSchedule::hold_after_arrival() const {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(hold_after_arrival_in_frames) / frames_per_second_));
}

Clock::time_point HandOffSchedule::slot(std::uint64_t index) const {
  // From the anchor each time, so rounding never adds up over a long pass.
  return *anchor_ + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(index) / frames_per_second_));
}

std::int64_t HandOffSchedule::taking_tick(Clock::time_point t) const {
  return floor_div(t - ticks_->first - margin_, ticks_->period) + 1;
}

Clock::time_point HandOffSchedule::clear_of_ticks(Clock::time_point t) const {
  Clock::duration period = ticks_->period;
  Clock::duration since_tick = (t - ticks_->first) - floor_div(t - ticks_->first, period) * period;
  if (since_tick < margin_) return t + (margin_ - since_tick);
  if (since_tick > period - margin_) return t + (period - since_tick) + margin_;
  return t;
}

Clock::time_point HandOffSchedule::due(Clock::time_point arrival, bool repeat) {
  if (!anchor_) anchor_ = previous_ = arrival;
  Clock::time_point at = std::max({arrival, slot(index_), previous_});
  if (ticks_ && !repeat) {
    at = clear_of_ticks(at);
    if (previous_tick_ && taking_tick(at) <= *previous_tick_) {
      Clock::time_point next_window = ticks_->first + *previous_tick_ * ticks_->period + margin_;
      if (next_window <= std::max(slot(index_ + longest_hold_in_frames), arrival + hold_after_arrival())) {
        at = next_window;
      }
    }
    previous_tick_ = taking_tick(at);
  }
  ++index_;
  previous_ = at;
  return at;
}

}  // namespace video_processor
