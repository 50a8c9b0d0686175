#pragma once
// The camera devices of a window test: a webcam at /dev/video0 and a loopback
// device at /dev/video1 served by the fake V4L2 layer, the loopback's frames
// pouring into a FIFO that the shared frame reader drains and counts, and the
// test webcam standing in for the camera input of every capture child.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_v4l2/fake_v4l2_client.hpp"

namespace shell_test {

class FakeDevices {
public:
  explicit FakeDevices(const std::filesystem::path& folder) : folder_(folder), reader_(make_fifo(folder / "loopback")) {
    std::ofstream(folder_ / "webcam");
    // The loopback offers output and streaming only, as the kernel module's nodes do.
    fake_v4l2::write_layout(folder_ / "layout",
                            {fake_v4l2::node(0, (folder_ / "webcam").string(), "uvcvideo", "Test Webcam",
                                             fake_v4l2::capture_caps, "usb-0000:00:14.0-1"),
                             fake_v4l2::node(1, (folder_ / "loopback").string(), "v4l2 loopback",
                                             "Quorvelle Virtual Camera", 0x04200002, "platform:v4l2loopback-000")});
  }

  bool ready() const { return reader_.opened(); }
  std::uint64_t frames() { return reader_.frames(); }
  std::vector<fake_v4l2::ShownFrame> shown() { return reader_.shown(); }

  // For the program only, never the test itself.
  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {
        "LD_PRELOAD=" QUORVELLE_BINARY_DIR "/native/tests/support/fake_v4l2/libquorvelle_fake_v4l2.so",
        "QUORVELLE_FAKE_V4L2=" + (folder_ / "layout").string(),
        "PATH=" QUORVELLE_SOURCE_DIR "/native/tests/support/test_webcam:" + std::string(path ? path : "/usr/bin:/bin")};
  }

  std::string format() const {
    std::ifstream in(folder_ / "loopback.format");
    std::string line;
    std::getline(in, line);
    return line;
  }

private:
  // The FIFO the loopback node stands on, made before the reader opens it.
  static std::string make_fifo(const std::filesystem::path& path) {
    ::mkfifo(path.c_str(), 0600);
    return path.string();
  }

  std::filesystem::path folder_;
  fake_v4l2::FrameReader reader_;
};

}  // namespace shell_test
