// The virtual camera against fake device nodes: discovery and the device
// list, and the loopback writer end to end with the real ffmpeg (or a double).

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/fd.hpp"
#include "fake_devices.hpp"
#include "proc_status/proc_status.hpp"
#include "virtual_camera/testing.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace {

using namespace vcam_test;
using virtual_camera::VirtualCamera;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

struct DiscoveryCase {
  const char* name;
  std::vector<std::string> layout;
  // Every node but the one the search finds, whatever its name.
  std::vector<std::string> listed;
  std::string found;  // empty: the search fails
  std::vector<std::string> search_lines;
};

std::vector<DiscoveryCase> discovery_cases() {
  auto& folder = TestFolder::instance();
  auto f = [&](int i) { return folder.file("video" + std::to_string(i)); };
  return {
      {"no nodes", {}, {}, "", {}},
      {"unopenable node skipped",
       {node_failing(2, f(2), "open_fails"), node(5, f(5), "v4l2 loopback", "Dummy video device", loopback_caps)},
       {},
       "/dev/video5",
       {"Failed to open device /dev/video2: Permission denied",
        "Checking device /dev/video5: driver='v4l2 loopback', card='Dummy video device', bus='platform:test'",
        "Found v4l2loopback device: /dev/video5"}},
      {"unanswered query listed, skipped silently",
       {node_failing(1, f(1), "query_fails")},
       {"/dev/video1: Unknown device"},
       "",
       {}},
      {"webcam rejected",
       {node(0, f(0), "uvcvideo", "Integrated Camera", capture_caps, "usb-0000:00:14.0-1")},
       {"/dev/video0: Integrated Camera (uvcvideo)"},
       "",
       {"Checking device /dev/video0: driver='uvcvideo', card='Integrated Camera', bus='usb-0000:00:14.0-1'",
        "Device /dev/video0 is not a v4l2loopback device"}},
      {"driver in any letter case",
       {node(0, f(0), "V4L2 LoopBack", "Cam", capture_caps)},
       {},
       "/dev/video0",
       {"Checking device /dev/video0: driver='V4L2 LoopBack', card='Cam', bus='platform:test'",
        "Found v4l2loopback device: /dev/video0"}},
      {"card with dummy anywhere",
       {node(4, f(4), "uvcvideo", "My DuMmY cam", capture_caps)},
       {},
       "/dev/video4",
       {"Checking device /dev/video4: driver='uvcvideo', card='My DuMmY cam', bus='platform:test'",
        "Found v4l2loopback device: /dev/video4"}},
      {"output and streaming without capture",
       {node(0, f(0), "vout", "Scaler", 0x04000002)},
       {},
       "/dev/video0",
       {"Checking device /dev/video0: driver='vout', card='Scaler', bus='platform:test'",
        "Device has output capabilities, might be usable as virtual camera", "Found v4l2loopback device: /dev/video0"}},
      {"output, streaming and capture",
       {node(0, f(0), "m2m", "Codec", 0x04000003)},
       {},
       "/dev/video0",
       {"Checking device /dev/video0: driver='m2m', card='Codec', bus='platform:test'",
        "Device has loopback-like capabilities (capture + output + streaming)",
        "Found v4l2loopback device: /dev/video0"}},
      {"lower of two loopbacks wins, nothing after it examined",
       {node(0, f(0), "uvcvideo", "Cam", capture_caps), node(3, f(3), "v4l2 loopback", "A", loopback_caps),
        node(7, f(7), "v4l2 loopback", "B", loopback_caps)},
       // The virtual camera's own node is left out of the list; another stays.
       {"/dev/video0: Cam (uvcvideo)", "/dev/video7: B (v4l2 loopback)"},
       "/dev/video3",
       {"Checking device /dev/video0: driver='uvcvideo', card='Cam', bus='platform:test'",
        "Device /dev/video0 is not a v4l2loopback device",
        "Checking device /dev/video3: driver='v4l2 loopback', card='A', bus='platform:test'",
        "Found v4l2loopback device: /dev/video3"}},
      {"node 20 and above ignored", {node(20, f(20), "v4l2 loopback", "Dummy", loopback_caps)}, {}, "", {}},
      {"full-width and invalid UTF-8 fields",
       {node(0, f(0), "abcdefghijklmnopq", "Cam\xff", capture_caps)},
       {"/dev/video0: Cam\xef\xbf\xbd (abcdefghijklmnop)"},
       "",
       {"Checking device /dev/video0: driver='abcdefghijklmnop', card='Cam\xef\xbf\xbd', bus='platform:test'",
        "Device /dev/video0 is not a v4l2loopback device"}},
  };
}

TEST(LoopbackDiscovery, SearchAndListFollowTheNodes) {
  auto& capture = OutputCapture::instance();
  for (const auto& c : discovery_cases()) {
    SCOPED_TRACE(c.name);
    TestFolder::instance().layout(c.layout);

    auto mark = capture.mark(Stream::out);
    EXPECT_EQ(virtual_camera::list_video_devices(), c.listed);
    auto found = VirtualCamera::find_loopback_device();
    if (c.found.empty()) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().message(), "No v4l2loopback device found");
    } else {
      ASSERT_TRUE(found.ok()) << found.error().message();
      EXPECT_EQ(*found, c.found);
    }
    // Only the search prints.
    EXPECT_EQ(capture.lines_since(Stream::out, mark), c.search_lines);
  }
}

TEST(LoopbackDiscovery, DeviceListIsACommand) {
  TestFolder::instance().layout({node(2, TestFolder::instance().file("video2"), "uvcvideo", "Cam", capture_caps)});
  auto reply = call("list_video_devices");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, R"j(["/dev/video2: Cam (uvcvideo)"])j");
}

std::string frame_arguments(const std::vector<std::uint8_t>& jpeg) {
  return R"({"frameData":")" + core::base64_encode(jpeg) + "\"}";
}

const std::string channel_closed =
    quoted("Failed to send frame to virtual camera: channel closed. This usually means the virtual camera process has "
           "stopped. Error: channel closed");

// Sends frames until one is refused; the refusal text, or "" when none was.
std::string send_until_refused(const std::string& arguments) {
  std::string refusal;
  wait_until([&] {
    auto reply = call("send_frame_to_virtual_camera", arguments);
    if (!reply.ok) refusal = reply.json;
    return !reply.ok;
  });
  return refusal;
}

// The standard input of the one live child: the bytes written into it and
// not read yet, and how many it holds; nothing while there is no such child.
struct ChildInput {
  int waiting = 0;
  int capacity = 0;
};
std::optional<ChildInput> child_input() {
  auto children = live_children();
  if (children.size() != 1) return std::nullopt;
  core::UniqueFd input(
      ::open(("/proc/" + std::to_string(children[0]) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ChildInput seen;
  if (!input || ::ioctl(input.get(), FIONREAD, &seen.waiting) != 0) return std::nullopt;
  seen.capacity = ::fcntl(input.get(), F_GETPIPE_SZ);
  if (seen.capacity <= 0) return std::nullopt;
  return seen;
}

std::uint64_t frame_count() {
  auto status = virtual_camera::get_virtual_camera_status();
  return status.frame_count;
}

TEST(LoopbackWriter, WithoutADeviceTheStartFailsAndNoCameraIsHeld) {
  TestFolder::instance().layout({});
  TestFolder::instance().use_ffmpeg(TestFolder::instance().real_ffmpeg());
  auto& capture = OutputCapture::instance();
  auto out = capture.mark(Stream::out), err = capture.mark(Stream::err);

  // 999 frames per second is the highest rate the writer delivers.
  auto reply = call("start_virtual_camera", R"({"config":{"width":640,"height":480,"fps":999,"camera_name":"Edge"}})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, quoted("No v4l2loopback device found"));
  EXPECT_EQ(capture.lines_since(Stream::err, err),
            (std::vector<std::string>{"Failed to find v4l2loopback device: No v4l2loopback device found",
                                      "Make sure v4l2loopback is installed and loaded:",
                                      "  sudo modprobe v4l2loopback card_label=\"Quorvelle Virtual Camera\""}));
  EXPECT_EQ(capture.lines_since(Stream::out, out),
            (std::vector<std::string>{"Starting Linux v4l2loopback virtual camera..."}));
  EXPECT_FALSE(virtual_camera::get_virtual_camera_status().is_active);
  EXPECT_TRUE(live_children().empty());
  EXPECT_EQ(call("send_frame_to_virtual_camera", R"({"frameData":""})").json, quoted("Virtual camera not running"));
  EXPECT_EQ(call("stop_virtual_camera").json, quoted("Virtual camera not running"));
}

TEST(LoopbackWriter, FailingChildrenFailTheStartOrEndTheCameraAndLeaveNoProcess) {
  auto& folder = TestFolder::instance();
  folder.layout({node(1, folder.file("video1"), "v4l2 loopback", "Dummy", loopback_caps)});
  auto frame = frame_arguments(folder.jpeg("red"));
  struct Case {
    const char* name;
    std::string program;
    std::string refusal;  // empty: the start succeeds and the child fails later
    std::vector<std::string> err_lines;
    std::vector<std::string> out_lines;
  };
  const Case cases[] = {
      {"missing",
       "",
       "Failed to start FFmpeg process: No such file or directory",
       {"Failed to start FFmpeg process: No such file or directory",
        "Make sure FFmpeg is installed: sudo apt install ffmpeg"},
       {"Found v4l2loopback device: /dev/video1", "Using v4l2loopback device: /dev/video1"}},
      {"not executable",
       TestFolder::double_path("../fake_v4l2/fake_v4l2.c"),
       "Failed to start FFmpeg process: Permission denied",
       {"Failed to start FFmpeg process: Permission denied"},
       {}},
      {"exits at once",
       TestFolder::double_path("loopback_exits_at_once"),
       "",
       {"Failed to write frame to FFmpeg: Broken pipe"},
       {"FFmpeg process finished with status: exit status: 1", "Linux virtual camera stopped after"}},
  };
  auto& capture = OutputCapture::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.use_ffmpeg(c.program);
    auto out = capture.mark(Stream::out), err = capture.mark(Stream::err);
    auto started = call("start_virtual_camera");
    if (c.refusal.empty()) {
      ASSERT_TRUE(started.ok) << started.json;
      EXPECT_EQ(send_until_refused(frame), channel_closed);
    } else {
      EXPECT_FALSE(started.ok);
      EXPECT_EQ(started.json, quoted(c.refusal));
      EXPECT_EQ(call("send_frame_to_virtual_camera", frame).json, quoted("Virtual camera not running"));
    }
    for (const auto& line : c.err_lines) EXPECT_TRUE(capture.wait_for(Stream::err, line, err)) << line;
    for (const auto& line : c.out_lines) EXPECT_TRUE(capture.wait_for(Stream::out, line, out)) << line;
    EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
    // A camera whose child has gone reads as inactive, held or not.
    EXPECT_TRUE(wait_until([] { return !virtual_camera::get_virtual_camera_status().is_active; }));
    EXPECT_EQ(call("stop_virtual_camera").ok, c.refusal.empty());
  }
}

// A writer that has ended reads as not active, with the reason, whether or
// not a picture was ever sent: a killed child is noticed at the next tick.
TEST(LoopbackWriter, AWriterThatEndsReadsInactiveWithItsReason) {
  auto& folder = TestFolder::instance();
  folder.use_ffmpeg(folder.real_ffmpeg());
  auto red = frame_arguments(folder.jpeg("red"));
  struct Case {
    const char* name;
    bool refuses_format;
    const char* reason;
  };
  for (const Case& c : {Case{"writer killed", false, "the loopback device's ffmpeg ended (signal: 9"},
                        Case{"format refused", true, "the loopback device's ffmpeg ended (exit status: "}}) {
    SCOPED_TRACE(c.name);
    std::string device = folder.fifo(std::string("video4_") + (c.refuses_format ? "refused" : "killed"));
    folder.layout({c.refuses_format ? node_refusing_format(4, device, "v4l2 loopback", "Dummy", loopback_caps)
                                    : node(4, device, "v4l2 loopback", "Dummy", loopback_caps)});
    DeviceReader reader(device);
    ASSERT_TRUE(call("start_virtual_camera").ok);
    ASSERT_TRUE(wait_until([] { return live_children().size() == 1; }));
    if (c.refuses_format) {
      ASSERT_TRUE(call("send_frame_to_virtual_camera", red).ok);
    } else {
      ASSERT_EQ(::kill(live_children()[0], SIGKILL), 0);
    }
    ASSERT_TRUE(wait_until([] { return !virtual_camera::get_virtual_camera_status().is_active; }));
    auto status = virtual_camera::get_virtual_camera_status();
    EXPECT_THAT(status.end_reason.value_or(""), ::testing::StartsWith(c.reason));
    auto answer = call("get_virtual_camera_status");
    EXPECT_THAT(answer.json, ::testing::HasSubstr(R"(,"end_reason":"the loopback device's ffmpeg ended ()"));
    EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
    // The ended camera is still held until a stop takes it.
    auto stopped = call("stop_virtual_camera");
    EXPECT_TRUE(stopped.ok) << stopped.json;
  }
}

TEST(LoopbackWriter, AChildThatStopsReadingDoesNotHoldUpTheCommands) {
  auto& folder = TestFolder::instance();
  folder.layout({node(1, folder.file("video1"), "v4l2 loopback", "Dummy", loopback_caps)});
  folder.use_ffmpeg(TestFolder::double_path("loopback_stops_reading"));
  auto& capture = OutputCapture::instance();
  auto out = capture.mark(Stream::out);
  ASSERT_TRUE(call("start_virtual_camera").ok);
  ASSERT_TRUE(capture.wait_for(Stream::out, "Virtual camera frame processing started", out));

  // An empty frame would be repeated as a picture of no bytes.
  EXPECT_EQ(call("send_frame_to_virtual_camera", R"({"frameData":""})").json, quoted("Empty frame"));

  // Larger than the pipe's buffer: the first write can never complete.
  std::vector<std::uint8_t> big(256 * 1024, 0x5A);
  auto arguments = frame_arguments(big);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(call("send_frame_to_virtual_camera", arguments).ok);
  // The writer has begun the frame (its start fills the child's pipe) and
  // cannot finish it: none is counted as written.
  EXPECT_TRUE(wait_until([] {
    auto input = child_input();
    return input && input->waiting > 0;
  })) << "the writer never wrote";
  EXPECT_EQ(frame_count(), 0u);

  // The stop ends the stuck writer, killing its child, before it answers.
  auto stopped = call("stop_virtual_camera");
  EXPECT_TRUE(stopped.ok);
  EXPECT_TRUE(live_children().empty());
  EXPECT_EQ(call("send_frame_to_virtual_camera", arguments).json, quoted("Virtual camera not running"));
}

// Sends frames from a thread of its own, as the loop does, until it goes.
class FrameProducer {
public:
  explicit FrameProducer(std::vector<std::vector<std::uint8_t>> frames)
      : frames_(std::move(frames)), thread_([this] { run(); }) {}
  ~FrameProducer() {
    stop_ = true;
    thread_.join();
  }
  std::size_t sent() const { return sent_; }

private:
  void run() {
    for (std::size_t i = 0; !stop_; ++i) {
      if (virtual_camera::queue_frame_for_virtual_camera(frames_[i % frames_.size()]).ok()) ++sent_;
      std::this_thread::sleep_for(10ms);
    }
  }
  std::vector<std::vector<std::uint8_t>> frames_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

// A 1920x1080 picture of noise: a JPEG of almost 2 MB.
std::vector<std::uint8_t> noisy_jpeg() {
  auto& folder = TestFolder::instance();
  auto jpeg = test_support::make_jpeg(folder.root() / "noise.jpg", "testsrc2=s=1920x1080,noise=alls=60", {"-q:v", "2"},
                                      folder.real_ffmpeg());
  EXPECT_TRUE(test_support::made(jpeg));
  return jpeg ? *jpeg : std::vector<std::uint8_t>{};
}

TEST(LoopbackWriter, AStalledDeviceKeepsMemoryFlatAndAStartRunsOneWriter) {
  auto& folder = TestFolder::instance();
  std::string device = folder.fifo("video3");
  folder.layout({node(3, device, "v4l2 loopback", "Dummy", loopback_caps)});
  folder.use_ffmpeg(folder.real_ffmpeg());
  DeviceReader reader(device);
  ASSERT_TRUE(call("start_virtual_camera").ok);
  // Large pictures, a hundred a second: a channel that kept them would grow
  // by more than a hundred megabytes a second.
  auto noise = noisy_jpeg();
  ASSERT_GT(noise.size(), 1'000'000u);
  FrameProducer producer({noise, folder.jpeg("blue", "1920x1080")});
  ASSERT_TRUE(wait_until([&] { return reader.frames() >= 10; }));

  reader.pause(true);
  // Until the FIFO and the child's pipe are full and the writer waits in a
  // write. The pipe holds whole pages, the first of which may be part used.
  const long page = ::sysconf(_SC_PAGESIZE);
  ASSERT_TRUE(wait_until([&] {
    auto input = child_input();
    return input && input->waiting > input->capacity - page;
  })) << "the child's input never filled";
  std::size_t resident_before = test_support::status_kib("VmRSS");
  std::size_t sent_before = producer.sent();
  // The sends go on while the device is stalled, five seconds' worth at least.
  ASSERT_TRUE(wait_until([&] { return producer.sent() > sent_before + 500; }))
      << "the sends stopped while the device was stalled";
  EXPECT_LT(test_support::status_kib("VmRSS"), resident_before + 64 * 1024) << "kiB resident, from " << resident_before;

  // A start while the old writer is stuck ends it first: one child writes.
  ASSERT_TRUE(call("start_virtual_camera").ok);
  EXPECT_EQ(live_children().size(), 1u);
  reader.pause(false);
  auto written = frame_count();
  EXPECT_TRUE(wait_until([&] { return frame_count() > written + 30; }));
  EXPECT_EQ(live_children().size(), 1u);

  ASSERT_TRUE(call("stop_virtual_camera").ok);
  EXPECT_TRUE(live_children().empty());
}

TEST(LoopbackWriter, RealFfmpegShowsTheSentPictureOnTheDeviceAndRepeatsIt) {
  auto& folder = TestFolder::instance();
  std::string device = folder.fifo("video3");
  folder.layout({node(0, folder.file("video0"), "uvcvideo", "Integrated Camera", capture_caps),
                 node(3, device, "v4l2 loopback", "Dummy video device", loopback_caps)});
  folder.use_ffmpeg(folder.real_ffmpeg());
  auto red = frame_arguments(folder.jpeg("red")), blue = frame_arguments(folder.jpeg("blue"));
  DeviceReader reader(device);
  auto& capture = OutputCapture::instance();
  auto out = capture.mark(Stream::out);

  auto started = call("start_virtual_camera", R"({"config":null})");
  ASSERT_TRUE(started.ok);
  EXPECT_EQ(
      started.json,
      R"({"is_active":true,"camera_name":"Quorvelle Virtual Camera","resolution":"1920x1080","fps":30,"frame_count":0})");
  ASSERT_TRUE(capture.wait_for(Stream::out,
                               "Virtual camera frame processing started with resolution 1920x1080 at 30 FPS\n", out));
  EXPECT_EQ(frame_count(), 0u);

  ASSERT_TRUE(call("send_frame_to_virtual_camera", red).ok);
  long first_red = reader.wait_for_colour({254, 0, 0});
  ASSERT_GE(first_red, 0);
  ASSERT_TRUE(call("send_frame_to_virtual_camera", blue).ok);
  long first_blue = reader.wait_for_colour({0, 0, 254}, static_cast<std::size_t>(first_red));
  ASSERT_GE(first_blue, 0);

  // Nothing more is sent: the blue picture keeps coming at every tick.
  std::uint64_t written_before = frame_count();
  ASSERT_TRUE(wait_until([&] { return frame_count() >= written_before + 60; }));
  ASSERT_TRUE(wait_until([&] { return reader.frames() >= static_cast<std::size_t>(first_blue) + 30; }));
  auto shown = reader.shown();
  for (std::size_t i = static_cast<std::size_t>(first_blue); i < shown.size(); ++i)
    EXPECT_TRUE(shown[i].centre.near({0, 0, 254})) << i;
  std::ifstream format(device + ".format");
  std::string format_text;
  std::getline(format, format_text);
  EXPECT_EQ(format_text, "1920x1080 RGB3 6220800");
  EXPECT_NE(capture.since(Stream::out, out).find("Sent 60 frames to virtual camera via FFmpeg\n"), std::string::npos);

  auto mark = capture.mark(Stream::out);
  auto stopped = call("stop_virtual_camera");
  ASSERT_TRUE(stopped.ok);
  EXPECT_TRUE(stopped.json.starts_with(
      R"({"is_active":false,"camera_name":"Quorvelle Virtual Camera","resolution":"1920x1080","fps":30,"frame_count":)"));
  ASSERT_TRUE(capture.wait_for(Stream::out, "Linux virtual camera stopped after", mark));
  auto lines = capture.lines_since(Stream::out, mark);
  std::vector<std::string> ours;
  for (const auto& line : lines)
    if (!line.empty() && line[0] != '[' && line.find("frame=") == std::string::npos) ours.push_back(line);
  // The stop answers once its writer and the writer's child have ended.
  ASSERT_EQ(ours.size(), 5u) << testing::PrintToString(lines);
  EXPECT_EQ(ours[0], "Stopping platform-specific virtual camera...");
  EXPECT_EQ(ours[1], "Virtual camera channel disconnected, stopping FFmpeg writer");
  EXPECT_EQ(ours[2], "FFmpeg process finished with status: exit status: 0");
  ASSERT_TRUE(ours[3].starts_with("Linux virtual camera stopped after ")) << ours[3];
  EXPECT_EQ(ours[4], "Virtual camera stopped: Quorvelle Virtual Camera");
  auto written = std::stoul(ours[3].substr(std::string("Linux virtual camera stopped after ").size()));
  EXPECT_GE(written, 60u);
  // The child has drained its input: the device got one frame per written
  // frame, not the extra sixth of a child that misreads the input rate.
  ASSERT_TRUE(wait_until([&] { return reader.frames() + 1 >= written; }));
  // Once the child has gone and the reader has found the FIFO empty, no frame can come any more.
  ASSERT_TRUE(wait_until([] { return live_children().empty(); }));
  const auto quiet = reader.quiet_polls();
  ASSERT_TRUE(wait_until([&] { return reader.quiet_polls() > quiet; }));
  EXPECT_LE(reader.frames(), written + 1);
  EXPECT_EQ(
      call("get_virtual_camera_status").json,
      R"({"is_active":false,"camera_name":"Quorvelle Virtual Camera","resolution":"1920x1080","fps":30,"frame_count":0})");
}

// At the edge of the rates the writer takes, a camera that reads as active
// must also show pictures: its child once encoded nothing at 1000.
TEST(LoopbackWriter, AtTheHighestRatesTheCameraEitherDeliversOrIsRefused) {
  auto& folder = TestFolder::instance();
  folder.use_ffmpeg(folder.real_ffmpeg());
  auto red = frame_arguments(folder.jpeg("red"));
  for (int fps : {999, 1000}) {
    SCOPED_TRACE(fps);
    std::string device = folder.fifo("video" + std::to_string(fps));
    folder.layout({node(4, device, "v4l2 loopback", "Dummy", loopback_caps)});
    fake_v4l2::FrameReader reader(device, 64, 48);
    ASSERT_TRUE(reader.opened());
    auto started = call("start_virtual_camera", fmt::format(R"({{"config":[64,48,{},"Edge"]}})", fps));
    if (!started.ok) {
      EXPECT_EQ(
          started.json,
          quoted(fmt::format("Invalid frame rate {}: the virtual camera supports 1 to 999 frames per second", fps)));
      EXPECT_TRUE(live_children().empty());
      continue;
    }
    ASSERT_TRUE(call("send_frame_to_virtual_camera", red).ok);
    EXPECT_TRUE(wait_until([&] { return reader.frames() >= 30; }))
        << frame_count() << " frames written, " << reader.frames() << " at the device";
    ASSERT_TRUE(call("stop_virtual_camera").ok);
    EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
  }
}

TEST(LoopbackWriter, AStartReplacesTheRunningCameraAndBadConfigLeavesItAlone) {
  auto& folder = TestFolder::instance();
  std::string device = folder.fifo("video3");
  folder.layout({node(3, device, "v4l2 loopback", "Dummy", loopback_caps)});
  folder.use_ffmpeg(folder.real_ffmpeg());
  DeviceReader reader(device);
  auto& capture = OutputCapture::instance();
  auto out = capture.mark(Stream::out);

  ASSERT_TRUE(call("start_virtual_camera").ok);
  ASSERT_TRUE(call("send_frame_to_virtual_camera", frame_arguments(folder.jpeg("red"))).ok);
  ASSERT_TRUE(wait_until([] { return frame_count() > 0; }));

  auto replaced = call("start_virtual_camera", R"({"config":[1280,720,25,"Second"]})");
  EXPECT_EQ(replaced.json,
            R"({"is_active":true,"camera_name":"Second","resolution":"1280x720","fps":25,"frame_count":0})");
  // The old writer sees the end of its channel and lets its child finish; no stop lines for it.
  EXPECT_TRUE(capture.wait_for(Stream::out, "Virtual camera channel disconnected, stopping FFmpeg writer", out));
  EXPECT_TRUE(capture.wait_for(Stream::out, "Linux virtual camera stopped after", out));
  EXPECT_EQ(capture.since(Stream::out, out).find("Virtual camera stopped:"), std::string::npos);
  EXPECT_TRUE(capture.wait_for(Stream::out, "at 25 FPS", out));

  EXPECT_FALSE(call("start_virtual_camera", R"({"config":[1280,720,25]})").ok);
  EXPECT_FALSE(call("start_virtual_camera", R"({"config":{"width":1,"height":1,"fps":0,"camera_name":"x"}})").ok);
  auto status = virtual_camera::get_virtual_camera_status();
  EXPECT_TRUE(status.is_active);
  EXPECT_EQ(status.camera_name, "Second");
  EXPECT_TRUE(call("send_frame_to_virtual_camera", frame_arguments(folder.jpeg("blue"))).ok);
  EXPECT_TRUE(wait_until([] { return frame_count() > 0; }));

  auto mark = capture.mark(Stream::out);
  ASSERT_TRUE(call("stop_virtual_camera").ok);
  EXPECT_TRUE(capture.wait_for(Stream::out, "Linux virtual camera stopped after", mark));
  EXPECT_TRUE(wait_until([] { return live_children().empty(); }));
}

}  // namespace
