// The camera commands without a device: texts, argument reading, refusals,
// and the writer's tick loop against a plain pipe.

#include "virtual_camera/virtual_camera.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/fd.hpp"
#include "support.hpp"
#include "virtual_camera/testing.hpp"

namespace {

using namespace vcam_test;
using virtual_camera::Frame;

// gtest runs this environment's SetUp before the first test and its TearDown after the last; the
// static initializer makes the registration happen before main runs the tests.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new CaptureEnvironment);

// The status of a camera that never started: inactive, the default name, 1920x1080 at 30 fps and
// no frames counted. Later tests compare against it to show that a refused call left nothing
// running.
const std::string default_status_json =
    R"({"is_active":false,"camera_name":"Quorvelle Virtual Camera","resolution":"1920x1080","fps":30,"frame_count":0})";

// Both frame texts are refused as "not running", even the valid base64 and the empty one, so the
// running check comes before decoding and before the empty-frame check.
TEST(VirtualCameraCommands, WithoutACameraEveryCallAnswersAsIfNoneRuns) {
  auto status = call("get_virtual_camera_status");
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.json, default_status_json);

  for (const char* arguments : {R"({"frameData":"AAAA"})", R"({"frameData":""})"}) {
    auto sent = call("send_frame_to_virtual_camera", arguments);
    EXPECT_FALSE(sent.ok);
    EXPECT_EQ(sent.json, quoted("Virtual camera not running")) << arguments;
  }
  // The direct queueing path, with no command parsing, gives the same refusal for an empty frame.
  EXPECT_EQ(virtual_camera::queue_frame_for_virtual_camera({}).error().message(), "Virtual camera not running");

  auto stopped = call("stop_virtual_camera");
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.json, quoted("Virtual camera not running"));
}

TEST(VirtualCameraCommands, MalformedConfigIsRejectedBeforeAnythingStarts) {
  struct Case {
    const char* config;
    const char* fault;
  };
  // Each malformed config and the fault text that must end the reply. The array form takes exactly
  // four elements, in the order width, height, fps and name, so three and five elements both fail.
  const Case cases[] = {
      {R"({"width":1280,"height":720,"camera_name":"x"})", "missing field `fps`"},
      {R"({})", "missing field `width`"},
      {R"({"height":720})", "missing field `width`"},
      {R"({"width":1,"width":2,"height":3,"fps":4,"camera_name":"x"})", "duplicate field `width`"},
      {R"([1280,720,25])", "invalid length 3, expected struct VirtualCameraConfig with 4 elements"},
      {R"([1280,720,25,"x","y"])", "invalid length 5, expected fewer elements in array"},
      {R"({"width":-1,"height":720,"fps":25,"camera_name":"x"})", "invalid value: integer `-1`, expected u32"},
      {R"({"width":4294967296,"height":720,"fps":25,"camera_name":"x"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"width":1.5,"height":720,"fps":25,"camera_name":"x"})", "invalid type: floating point `1.5`, expected u32"},
      {R"([1280,720,25,5])", "invalid type: integer `5`, expected a string"},
      {R"("1280x720")", "invalid type: string \"1280x720\", expected struct VirtualCameraConfig"},
  };
  // The mark is taken before the loop so that the check at the end covers every case.
  auto mark = OutputCapture::instance().mark(Stream::out);
  for (const auto& c : cases) {
    // The config is wrapped as the value of "config", and the expected reply is the
    // command-prefixed fault, JSON-quoted.
    auto reply = call("start_virtual_camera", std::string(R"({"config":)") + c.config + "}");
    EXPECT_FALSE(reply.ok) << c.config;
    EXPECT_EQ(reply.json,
              core::json_quote(std::string("invalid args `config` for command `start_virtual_camera`: ") + c.fault))
        << c.config;
  }
  EXPECT_EQ(call("get_virtual_camera_status").json, default_status_json);
  EXPECT_EQ(OutputCapture::instance().since(Stream::out, mark).find("Virtual camera started"), std::string::npos);
}

// 4294967295 is the largest u32, so it parses and reaches the rate check instead of failing as a
// bad integer; 0 and values from 1000 up are refused by the 1 to 999 rule.
TEST(VirtualCameraCommands, FrameRatesTheWriterCannotDeliverAreRefused) {
  auto mark = OutputCapture::instance().mark(Stream::out);
  for (const char* fps : {"0", "1000", "1001", "4294967295"}) {
    auto reply = call("start_virtual_camera",
                      std::string(R"({"config":{"width":1920,"height":1080,"camera_name":"x","fps":)") + fps + "}}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, quoted(std::string("Invalid frame rate ") + fps +
                                 ": the virtual camera supports 1 to 999 frames per second"));
  }
  EXPECT_EQ(call("get_virtual_camera_status").json, default_status_json);
  // No writer was started for them.
  EXPECT_EQ(OutputCapture::instance().since(Stream::out, mark).find("Starting Linux"), std::string::npos);
}

TEST(VirtualCameraCommands, FrameDataMustBeStrictBase64) {
  // Each text breaks strict base64 in its own way, with padding or characters out of place,
  // whitespace, or a length that is not a multiple of four.
  for (const char* text : {"abc", "ab=c", "a*bc", "AAA\n", "QUJ=", "AA==AA==", " AAAA"}) {
    auto reply = call("send_frame_to_virtual_camera", core::json_quote(text).insert(0, R"({"frameData":)") + "}");
    EXPECT_FALSE(reply.ok) << text;
    EXPECT_TRUE(reply.json.starts_with("\"Failed to decode frame data: ")) << text << " -> " << reply.json;
  }
}

TEST(LoopbackWriter, TickPeriodIsWholeMillisecondsOfTheRate) {
  // The period is 1000 divided by fps, rounded down: 60 gives 16.67 and so 16, 7 gives 142.86 and
  // so 142, and 999 gives 1.
  const std::pair<std::uint32_t, long> cases[] = {{30, 33}, {25, 40}, {60, 16}, {7, 142}, {1, 1000}, {999, 1}};
  for (auto [fps, ms] : cases) EXPECT_EQ(virtual_camera::tick_period(fps).count(), ms) << fps;
}

TEST(LoopbackWriter, ChildReadsMjpegAtTheConfiguredRateAndWritesTheDeviceLast) {
  // ffmpeg reads MJPEG from its standard input at the configured rate with almost no probing,
  // scales to the configured size, resamples to the rate, and writes rgb24 to the v4l2 device,
  // whose path comes last.
  std::vector<std::string> expected{"-analyzeduration",
                                    "0",
                                    "-probesize",
                                    "32768",
                                    "-f",
                                    "mjpeg",
                                    "-framerate",
                                    "30",
                                    "-i",
                                    "pipe:0",
                                    "-f",
                                    "v4l2",
                                    "-pix_fmt",
                                    "rgb24",
                                    "-vf",
                                    "scale=1920:1080:flags=bilinear,fps=30",
                                    "/dev/video3"};
  EXPECT_EQ(virtual_camera::loopback_arguments("/dev/video3", 1920, 1080, 30), expected);
}

// A frame loop writing into a pipe whose reading end the test holds.
class FrameLoop : public ::testing::Test {
protected:
  // Each test frame is eight bytes, all equal to its id, so the first byte read back identifies
  // the frame.
  static constexpr std::size_t frame_size = 8;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    // The channel halves are kept in optionals so that a test can drop the sender and close the
    // channel.
    auto [sender, receiver] = core::make_channel<Frame>();
    sender_.emplace(std::move(sender));
    receiver_.emplace(std::move(receiver));
  }

  void TearDown() override {
    // Dropping the sender first lets a loop that is waiting on the channel see the disconnect and
    // return, so the join can finish.
    sender_.reset();
    if (loop_.joinable()) loop_.join();
  }

  static Frame frame(std::uint8_t id) { return Frame(frame_size, id); }

  void send(std::uint8_t id) { ASSERT_TRUE(sender_->send(frame(id))); }

  void run(std::chrono::milliseconds period) {
    // The loop runs on its own thread. Its result is stored when it returns, and the callback
    // keeps the running count of frames written.
    loop_ = std::thread([this, period] {
      result_ = virtual_camera::run_frame_loop(*receiver_, write_end_.get(), period,
                                               [this](std::uint64_t count) { written_ = count; });
    });
  }

  // The id of the next frame written, or -1 when none comes in time.
  int next_written(int timeout_ms = 5000) {
    Frame bytes(frame_size);
    std::size_t have = 0;
    // A single frame may arrive over several reads. Each wait is limited by the timeout, and a
    // timeout or end of file gives -1.
    while (have < frame_size) {
      pollfd p{read_end_.get(), POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) != 1) return -1;
      ssize_t n = ::read(read_end_.get(), bytes.data() + have, frame_size - have);
      if (n <= 0) return -1;
      have += static_cast<std::size_t>(n);
    }
    return bytes[0];
  }

  core::UniqueFd read_end_, write_end_;
  std::optional<core::Sender<Frame>> sender_;
  std::optional<core::Receiver<Frame>> receiver_;
  std::thread loop_;
  // This counter is atomic because the loop thread sets it while the test thread reads it.
  std::atomic<std::uint64_t> written_{0};
  virtual_camera::FrameLoopResult result_{};
};

// With a 1 ms period, nothing is written until a frame arrives. After that, the one frame is
// written again at every tick, and the progress lines appear at 30 and 60 frames.
TEST_F(FrameLoop, WritesNothingBeforeTheFirstFrameThenRepeatsTheLastOne) {
  auto mark = OutputCapture::instance().mark(Stream::out);
  run(1ms);
  EXPECT_EQ(next_written(30), -1);
  EXPECT_EQ(written_, 0u);
  send(7);
  for (int i = 0; i < 65; ++i) ASSERT_EQ(next_written(), 7) << i;
  ASSERT_TRUE(wait_until([&] { return written_ >= 65; }));
  auto out = OutputCapture::instance().since(Stream::out, mark);
  EXPECT_NE(out.find("Sent 30 frames to virtual camera via FFmpeg\n"), std::string::npos);
  EXPECT_NE(out.find("Sent 60 frames to virtual camera via FFmpeg\n"), std::string::npos);
}

TEST_F(FrameLoop, OnlyTheNewestFrameOfABurstIsWritten) {
  // All 25 frames are queued before the loop starts, so its first tick takes only the newest,
  // frame 24, and repeats it.
  for (std::uint8_t id = 0; id < 25; ++id) send(id);
  run(20ms);
  EXPECT_EQ(next_written(), 24);
  EXPECT_EQ(next_written(), 24);
  for (std::uint8_t id = 100; id < 125; ++id) send(id);
  // The loop may write 24 a few more times before it drains the second burst, of which only 124 is
  // written.
  int seen = next_written();
  while (seen == 24) seen = next_written();
  EXPECT_EQ(seen, 124);
}

TEST_F(FrameLoop, EndOfTheChannelStopsTheLoopAndLeavesPendingFramesUnwritten) {
  auto mark = OutputCapture::instance().mark(Stream::out);
  send(1);
  send(2);
  // The sender is dropped before the loop starts. The disconnect ends the loop even though frames
  // 1 and 2 are still queued, and none of them is written.
  sender_.reset();
  run(10ms);
  loop_.join();
  EXPECT_EQ(result_.end, virtual_camera::FrameLoopEnd::disconnected);
  EXPECT_EQ(result_.written, 0u);
  EXPECT_EQ(next_written(20), -1);
  EXPECT_EQ(OutputCapture::instance().lines_since(Stream::out, mark),
            std::vector<std::string>{"Virtual camera channel disconnected, stopping FFmpeg writer"});
}

TEST_F(FrameLoop, AWriteIntoAClosedPipeEndsTheLoop) {
  auto mark = OutputCapture::instance().mark(Stream::err);
  // With no reader left, the first write fails with a broken pipe, which ends the loop as
  // write_failed with nothing counted.
  read_end_.reset();
  send(1);
  run(10ms);
  loop_.join();
  EXPECT_EQ(result_.end, virtual_camera::FrameLoopEnd::write_failed);
  EXPECT_EQ(result_.written, 0u);
  EXPECT_TRUE(OutputCapture::instance().wait_for(Stream::err, "Failed to write frame to FFmpeg: Broken pipe\n", mark));
}

}  // namespace
