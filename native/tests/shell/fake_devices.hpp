#pragma once
// The camera devices of a window test: a webcam at /dev/video0 and a loopback
// device at /dev/video1 served by the fake V4L2 layer, the loopback's frames
// pouring into a FIFO that is drained and counted here, and the test webcam
// standing in for the camera input of every capture child.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fd.hpp"

namespace shell_test {

class FakeDevices {
public:
  static constexpr uint64_t frame_bytes = 1920ull * 1080 * 3;

  explicit FakeDevices(const std::filesystem::path& folder) : folder_(folder) {
    std::ofstream(folder_ / "webcam");
    std::filesystem::path loopback = folder_ / "loopback";
    if (::mkfifo(loopback.c_str(), 0600) != 0) return;
    std::ofstream(folder_ / "layout")
        << "0\t" << (folder_ / "webcam").string() << "\tok\tuvcvideo\tTest Webcam\tusb-0000:00:14.0-1\t04200001\n"
        << "1\t" << loopback.string()
        << "\tok\tv4l2 loopback\tQuorvelle Virtual Camera\tplatform:v4l2loopback-000\t04200002\n";
    // Read-write, so that neither this reader nor the writer blocks in open.
    fifo_ = core::UniqueFd(::open(loopback.c_str(), O_RDWR | O_CLOEXEC));
    if (fifo_) reader_ = std::thread([this] { drain(); });
  }

  ~FakeDevices() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  FakeDevices(const FakeDevices&) = delete;
  FakeDevices& operator=(const FakeDevices&) = delete;

  bool ready() const { return fifo_.valid(); }
  uint64_t frames() const { return bytes_ / frame_bytes; }

  // For the program only, never the test itself.
  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {"LD_PRELOAD=" QUORVELLE_BINARY_DIR "/native/tests/support/fake_v4l2/libquorvelle_fake_v4l2.so",
            "QUORVELLE_FAKE_V4L2=" + (folder_ / "layout").string(),
            "PATH=" QUORVELLE_SOURCE_DIR "/native/tests/support/test_webcam:" +
                std::string(path ? path : "/usr/bin:/bin")};
  }

  std::string format() const {
    std::ifstream in(folder_ / "loopback.format");
    std::string line;
    std::getline(in, line);
    return line;
  }

private:
  void drain() {
    std::vector<char> buffer(1 << 20);
    while (!stop_) {
      pollfd ready{fifo_.get(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      ssize_t n = ::read(fifo_.get(), buffer.data(), buffer.size());
      if (n > 0) bytes_ += static_cast<uint64_t>(n);
    }
  }

  std::filesystem::path folder_;
  core::UniqueFd fifo_;
  std::atomic<uint64_t> bytes_{0};
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace shell_test
