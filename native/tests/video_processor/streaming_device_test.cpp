// The loop into a virtual camera on the fake V4L2 layer, with the real ffmpeg
// as decoder and as loopback writer, and nobody fetching frames for the page.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../support/fake_v4l2/fake_v4l2_client.hpp"
#include "support.hpp"
#include "video_processor/testing.hpp"
#include "video_processor/video_processor.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace video_processor {
namespace {

using namespace testing;

using Clock = std::chrono::steady_clock;

void expect_fake_layer() {
  const char* preload = std::getenv("LD_PRELOAD");
  ASSERT_TRUE(preload && std::string(preload).find("fake_v4l2") != std::string::npos)
      << "run this test through ctest: it needs the fake V4L2 layer in LD_PRELOAD";
}

// A loopback node on a FIFO of the folder, served by the fake layer.
std::string loopback_node(const ScratchDir& dir) {
  std::string fifo = dir.file("loopback");
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fake_v4l2::write_layout(dir.path() / "layout", {fake_v4l2::node(1, fifo, "v4l2 loopback", "Quorvelle Virtual Camera",
                                                                  fake_v4l2::loopback_caps)});
  ::setenv("QUORVELLE_FAKE_V4L2", dir.file("layout").c_str(), 1);
  return fifo;
}

// Fetches batches as the page does, noting when each new picture came.
class PageFetcher {
public:
  PageFetcher() : thread_([this] { run(); }) {}
  ~PageFetcher() {
    stop_ = true;
    thread_.join();
  }
  std::size_t distinct() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  Clock::time_point last_new() {
    std::lock_guard lock(mutex_);
    return last_new_;
  }

private:
  void run() {
    while (!stop_) {
      if (auto batch = get_video_frame_batch()) {
        std::lock_guard lock(mutex_);
        if (seen_.insert(batch->frames[0].data).second) last_new_ = Clock::now();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  std::mutex mutex_;
  std::set<std::vector<std::uint8_t>> seen_;
  Clock::time_point last_new_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The decoder turns a variable-rate clip into a constant 30 frames a second,
// repeating pictures, and its average rate is lower: handing frames on at the
// average rate made a pass half as long again as the clip. The page gets every
// picture. The device shows the newest picture at each of its ticks, and the
// decoder now and then holds a few pictures back and lets them go together:
// those share a tick, and only the newest of them is shown.
TEST(StreamingDeviceTest, AVariableRateClipKeepsItsPaceAtThePageAndTheDevice) {
  expect_fake_layer();
  detach_standard_input();
  ScratchDir dir;
  // 2 s at 30 frames a second, then 2 s at 10: 80 pictures, r_frame_rate 30,
  // average rate 400/19.
  std::string clip = dir.file("variable_rate.mp4");
  ASSERT_TRUE(made(test_support::make_clip(clip, {.duration = "4",
                                                  .options = {"-vf", "select='lt(t\\,2)+not(mod(n\\,3))'", "-vsync",
                                                              "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p"}})));
  constexpr std::size_t pictures = 80;
  // The decoder's and the loopback child's starts.
  constexpr std::chrono::milliseconds restart_allowance(1500);
  std::string fifo = loopback_node(dir);
  // A small device keeps the loopback child's conversion cheap on a busy machine.
  fake_v4l2::FrameReader device(fifo, 320, 240);
  ASSERT_TRUE(device.opened());
  ASSERT_TRUE(virtual_camera::start_virtual_camera(virtual_camera::VirtualCameraConfig{320, 240, 30, "Test"}).ok());
  auto info = load_video_file(clip);
  ASSERT_TRUE(info.ok());
  set_video_loop_settings(1, true);

  PageFetcher page;
  auto started = Clock::now();
  ASSERT_TRUE(start_video_stream().ok());
  auto deadline = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(info->duration)) +
                  restart_allowance;
  auto device_distinct = [&] {
    std::set<std::uint64_t> checksums;
    Clock::time_point last_new;
    for (const auto& frame : device.shown())
      if (checksums.insert(frame.checksum).second) last_new = frame.arrived;
    return std::pair(checksums.size(), last_new);
  };
  // At most one picture in ten may share a tick at the device.
  constexpr std::size_t at_device_at_least = pictures - pictures / 10;
  // The pass is over once its task has ended; the device has had its last
  // picture once it has at least as many as it may show.
  bool pass_over = wait_until([&] { return page.distinct() >= pictures && running_stream_tasks() == 0; });
  bool device_there = wait_until([&] { return device_distinct().first >= at_device_at_least; });
  EXPECT_TRUE(pass_over && device_there) << page.distinct() << " pictures at the page, " << device_distinct().first
                                         << " at the device";
  EXPECT_EQ(page.distinct(), pictures);
  EXPECT_LE(page.last_new(), deadline) << "the page's last picture came "
                                       << std::chrono::duration<double>(page.last_new() - started).count()
                                       << " s after the start";
  auto [at_device, last_at_device] = device_distinct();
  EXPECT_GE(at_device, at_device_at_least);
  EXPECT_LE(at_device, pictures);
  EXPECT_LE(last_at_device, deadline) << "the device's last picture came "
                                      << std::chrono::duration<double>(last_at_device - started).count()
                                      << " s after the start";
  ASSERT_TRUE(wait_until([] { return running_stream_tasks() == 0; }));
  EXPECT_TRUE(virtual_camera::stop_virtual_camera().ok());
  drain_queue();
}

TEST(StreamingDeviceTest, WithNobodyFetchingTheLoopEndsAndTheDeviceGetsBothPasses) {
  expect_fake_layer();
  detach_standard_input();
  ScratchDir dir;
  // 60 frames a pass.
  std::string clip = make_clip(dir, "two_seconds.avi", "320x240", "30", "2");
  std::string fifo = loopback_node(dir);
  fake_v4l2::FrameReader device(fifo);
  ASSERT_TRUE(device.opened());
  ASSERT_TRUE(virtual_camera::start_virtual_camera(std::nullopt).ok());

  ASSERT_TRUE(load_video_file(clip).ok());
  set_video_loop_settings(2, true);
  ASSERT_TRUE(start_video_stream().ok());
  // The passes take the clip's own length and the decoder's starts; a task
  // that waited for a reader would stop at the 30th frame and never end.
  std::optional<std::chrono::steady_clock::time_point> second_pass;
  ASSERT_TRUE(wait_until([&] {
    if (!second_pass && get_video_stream_status().current_loop >= 1) second_pass = std::chrono::steady_clock::now();
    return running_stream_tasks() == 0;
  })) << "the run did not end with nobody fetching";
  ASSERT_TRUE(second_pass);
  StreamStatus status = get_video_stream_status();
  EXPECT_EQ(status.current_loop, 2u);
  EXPECT_FALSE(status.is_playing);

  std::size_t queued = FRAME_QUEUE().lock()->size();
  EXPECT_EQ(queued, frame_queue_bound);
  EXPECT_EQ(status.frames_dropped + queued, 120u) << "every batch was either dropped or is still queued";
  std::vector<FrameBatch> left = drain_queue();
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.back().sequence_id, 59u) << "the newest batches stay";

  // The device still gets new pictures once the second pass has begun, long
  // after the queue was full; the writer's last ones may still be on their
  // way. (How many it gets depends on the machine: a busy one converts fewer
  // than 30 frames a second for the device, and the newest-frame rule merges the rest.)
  auto last_change = [&] {
    auto shown = device.shown();
    std::optional<std::chrono::steady_clock::time_point> last;
    for (std::size_t i = 1; i < shown.size(); ++i)
      if (shown[i].checksum != shown[i - 1].checksum) last = shown[i].arrived;
    return last;
  };
  EXPECT_TRUE(wait_until([&] { return last_change() > second_pass; }))
      << device.frames() << " frames at the device, none new in the second pass";
  ASSERT_TRUE(virtual_camera::stop_virtual_camera().ok());
}

}  // namespace
}  // namespace video_processor

namespace video_processor {
namespace {

// A stream-copy join of 1 s at 5, 1 s at 60 and 1 s at 5 frames a second:
// a rate that changes inside the clip.
std::string joined_clip(const ScratchDir& dir) {
  std::string list = dir.file("parts.txt");
  std::ofstream parts(list);
  for (auto [name, rate] : {std::pair{"slow_a.mp4", "5"}, {"fast.mp4", "60"}, {"slow_b.mp4", "5"}}) {
    EXPECT_TRUE(made(test_support::make_clip(
        dir.file(name),
        {.source = "testsrc", .rate = rate, .options = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0"}})));
    parts << "file '" << dir.file(name) << "'\n";
  }
  parts.close();
  std::string joined = dir.file("joined.mp4");
  EXPECT_TRUE(made(run_ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy", joined})));
  return joined;
}

struct PaceCase {
  const char* name;
  double rate;  // 0: the joined clip
  bool camera;
};

// When each pass of a run of two ended, as the status tells.
std::vector<Clock::time_point> pass_ends_of_two_passes() {
  std::vector<Clock::time_point> ends;
  std::uint32_t seen = 0;
  EXPECT_TRUE(wait_until([&] {
    std::uint32_t loop = get_video_stream_status().current_loop;
    if (loop > seen) {
      ends.push_back(Clock::now());
      seen = loop;
    }
    return running_stream_tasks() == 0;
  }));
  return ends;
}

// Distinct pictures at the device between `from` and `to`.
std::size_t distinct_between(const std::vector<fake_v4l2::ShownFrame>& shown, Clock::time_point from,
                             Clock::time_point to) {
  std::set<std::uint64_t> seen;
  for (const auto& frame : shown)
    if (frame.arrived >= from && frame.arrived < to) seen.insert(frame.checksum);
  return seen.size();
}

// Every clip takes its own length a pass, camera on or off, and the device
// shows a new picture at each writer tick when the clip has one due: a clip
// faster than the writer drops pictures there, it never slows down.
TEST(StreamingDeviceTest, EveryRateKeepsItsPaceWithTheCameraOnAndOff) {
  expect_fake_layer();
  detach_standard_input();
  ScratchDir dir;
  const std::string joined = joined_clip(dir);
  // The decoder's start at each pass, as in the loop's other device tests.
  constexpr std::chrono::milliseconds restart_allowance(1500);
  const PaceCase cases[] = {{"30 fps", 30, true},    {"60 fps", 60, true},  {"120 fps", 120, true},
                            {"5/60/5", 0, true},     {"30 fps", 30, false}, {"60 fps", 60, false},
                            {"120 fps", 120, false}, {"5/60/5", 0, false}};
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.camera ? ", camera on" : ", camera off"));
    std::string clip =
        c.rate > 0 ? make_clip(dir, fmt::format("clip{}.avi", c.rate), "320x240", fmt::format("{}", c.rate), "2")
                   : joined;
    ScratchDir node_dir;
    std::optional<fake_v4l2::FrameReader> device;
    if (c.camera) {
      std::string fifo = loopback_node(node_dir);
      device.emplace(fifo, 320, 240);
      ASSERT_TRUE(device->opened());
      ASSERT_TRUE(virtual_camera::start_virtual_camera(virtual_camera::VirtualCameraConfig{320, 240, 30, "Test"}).ok());
    }
    auto info = load_video_file(clip);
    ASSERT_TRUE(info.ok());
    set_video_loop_settings(2, true);
    auto started = Clock::now();
    ASSERT_TRUE(start_video_stream().ok());
    auto ends = pass_ends_of_two_passes();
    ASSERT_EQ(ends.size(), 2u);
    auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(info->duration));
    for (auto [from, to] : {std::pair{started, ends[0]}, {ends[0], ends[1]}}) {
      EXPECT_LE(to - from, length + restart_allowance)
          << "a pass took " << std::chrono::duration<double>(to - from).count() << " s";
      EXPECT_GE(to - from, length * 9 / 10)
          << "a pass took " << std::chrono::duration<double>(to - from).count() << " s";
    }
    if (c.camera) {
      auto shown = device->shown();
      if (c.rate > 0) {
        // The second pass's steady part: past the decoder's start, short of its end.
        auto from = ends[1] - length + std::chrono::milliseconds(300), to = ends[1] - std::chrono::milliseconds(200);
        double seconds = std::chrono::duration<double>(to - from).count();
        double per_second = static_cast<double>(distinct_between(shown, from, to)) / seconds;
        double expected = std::min(c.rate, 30.0);
        EXPECT_GE(per_second, expected * 0.85) << per_second << " distinct pictures a second";
        EXPECT_LE(per_second, expected + 2.0) << per_second << " distinct pictures a second";
      } else {
        // 5 + 30 + 5 new pictures in the second pass, whatever rate the decoder emits the join at
        // (a few more at the edges, where the status tells the pass end a little late).
        auto seen = distinct_between(shown, ends[0], ends[1] + std::chrono::milliseconds(100));
        EXPECT_GE(seen, 34u);
        EXPECT_LE(seen, 48u);
      }
      EXPECT_TRUE(virtual_camera::stop_virtual_camera().ok());
    }
    drain_queue();
  }
}

}  // namespace
}  // namespace video_processor
