// When frames go on to the virtual camera: on their slots, clear of the
// writer's ticks, never two between the same two ticks, and back on the slots
// after a late frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "video_processor/hand_off_schedule.hpp"

namespace video_processor {
namespace {

using Clock = HandOffSchedule::Clock;

struct ScheduleCase {
  const char* name;
  bool camera;
  std::vector<double> arrivals_ms;
  std::vector<double> due_ms;
  // Frames that repeat the picture before them.
  std::vector<std::size_t> repeats = {};
};

// 30 frames a second into a writer ticking every 33 ms from 20 ms before the
// first frame: frames on time come 20 ms after a tick, clear of it.
std::vector<ScheduleCase> cases() {
  return {
      {"frames on time go on at once", true, {0, 33.333, 66.667, 100}, {0, 33.333, 66.667, 100}},
      {"a burst is spread over the slots", true, {0, 0, 0, 0}, {0, 33.333, 66.667, 100}},
      {"a frame that would come right at a tick waits till it is clear of it, and the next one goes a tick later",
       true,
       {0, 50, 66.667},
       {0, 54.25, 87.25}},
      {"pictures that come together after a late one each get a tick of their own",
       true,
       {0, 80, 80, 100, 133.333},
       {0, 87.25, 120.25, 153.25, 186.25}},
      {"a repeated picture may share a tick", true, {0, 80, 80}, {0, 87.25, 87.25}, {2}},
      {"after a long stall a picture waits for a tick of its own only a few periods, then the pace wins",
       true,
       {0, 500, 500, 500, 500, 500, 500},
       {0, 516.25, 549.25, 582.25, 615.25, 615.25, 615.25}},
      {"without a camera only the slots count", false, {0, 0, 80, 80, 100}, {0, 33.333, 80, 100, 133.333}},
  };
}

Clock::time_point at(Clock::time_point origin, double ms) {
  return origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

std::optional<virtual_camera::WriterTicks> ticks_from(Clock::time_point origin) {
  return virtual_camera::WriterTicks{at(origin, -20), std::chrono::milliseconds(33)};
}

TEST(HandOffScheduleTest, FramesGoOnTheirSlotsBetweenTheWritersTicks) {
  const Clock::time_point origin = Clock::now();
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    HandOffSchedule schedule(30.0, c.camera ? ticks_from(origin) : std::nullopt);
    for (std::size_t i = 0; i < c.arrivals_ms.size(); ++i) {
      bool repeat = std::find(c.repeats.begin(), c.repeats.end(), i) != c.repeats.end();
      auto due = schedule.due(at(origin, c.arrivals_ms[i]), repeat);
      double due_ms = std::chrono::duration<double, std::milli>(due - origin).count();
      EXPECT_NEAR(due_ms, c.due_ms[i], 0.01) << "frame " << i;
    }
  }
}

TEST(HandOffScheduleTest, AStallDelaysThePassByAtMostTheLongestHold) {
  // 10 s at 30 frames a second; the decoder stalls for 500 ms at frame 100
  // and then hands over the frames it owes at once.
  const Clock::time_point origin = Clock::now();
  HandOffSchedule schedule(30.0, ticks_from(origin));
  const double period = 1000.0 / 30.0;
  Clock::time_point due;
  for (int i = 0; i < 300; ++i) {
    double arrival = std::max(i * period, i >= 100 ? 100 * period + 500.0 : 0.0);
    due = schedule.due(at(origin, arrival));
  }
  double last_ms = std::chrono::duration<double, std::milli>(due - origin).count();
  EXPECT_LE(last_ms, (299 + HandOffSchedule::longest_hold_in_frames) * period);
  EXPECT_GT(last_ms, 299 * period) << "the pictures owed each got a tick of their own";
}

}  // namespace
}  // namespace video_processor
