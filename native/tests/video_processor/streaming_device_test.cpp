// The loop into a virtual camera on the fake V4L2 layer, with the real ffmpeg
// as decoder and as loopback writer, and nobody fetching frames for the page.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "../support/fake_v4l2/fake_v4l2_client.hpp"
#include "support.hpp"
#include "video_processor/video_processor.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace video_processor {
namespace {

using namespace testing;

TEST(StreamingDeviceTest, WithNobodyFetchingTheLoopEndsAndTheDeviceGetsBothPasses) {
  const char* preload = std::getenv("LD_PRELOAD");
  ASSERT_TRUE(preload && std::string(preload).find("fake_v4l2") != std::string::npos)
      << "run this test through ctest: it needs the fake V4L2 layer in LD_PRELOAD";
  detach_standard_input();
  TempDir dir;
  // 60 frames a pass.
  std::string clip = make_clip(dir, "two_seconds.avi", "320x240", "30", "2");
  std::string fifo = dir.file("loopback");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fake_v4l2::write_layout(dir.path() / "layout", {fake_v4l2::node(1, fifo, "v4l2 loopback", "Quorvelle Virtual Camera",
                                                                  fake_v4l2::loopback_caps)});
  ::setenv("QUORVELLE_FAKE_V4L2", dir.file("layout").c_str(), 1);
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
