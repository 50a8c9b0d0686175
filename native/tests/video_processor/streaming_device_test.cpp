// The loop into a virtual camera on the fake V4L2 layer, with the real ffmpeg
// as decoder and as loopback writer, and nobody fetching frames for the page.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "../support/fake_v4l2/fake_v4l2_client.hpp"
#include "support.hpp"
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
// average rate made a pass half as long again as the clip.
TEST(StreamingDeviceTest, AVariableRateClipKeepsItsPaceAtThePageAndTheDevice) {
  expect_fake_layer();
  detach_standard_input();
  ScratchDir dir;
  // 2 s at 30 frames a second, then 2 s at 10: 80 pictures, r_frame_rate 30,
  // average rate 400/19.
  std::string clip = dir.file("variable_rate.mp4");
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "4", "-vf",
              "select='lt(t\\,2)+not(mod(n\\,3))'", "-vsync", "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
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
  bool all_there = wait_until([&] { return page.distinct() >= pictures && device_distinct().first >= pictures; });
  EXPECT_TRUE(all_there) << page.distinct() << " pictures at the page, " << device_distinct().first << " at the device";
  EXPECT_EQ(page.distinct(), pictures);
  EXPECT_LE(page.last_new(), deadline) << "the page's last picture came "
                                       << std::chrono::duration<double>(page.last_new() - started).count()
                                       << " s after the start";
  auto [at_device, last_at_device] = device_distinct();
  EXPECT_EQ(at_device, pictures);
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
