#pragma once
// The test side of the fake V4L2 layer: writing the node layout it serves and
// reading the 1920x1080 RGB24 frames ffmpeg writes into a FIFO node.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake_v4l2 {

inline constexpr std::uint32_t capture_caps = 0x04200001;   // capture, streaming, read/write
inline constexpr std::uint32_t loopback_caps = 0x04200003;  // capture, output, streaming, read/write

// "N <tab> target <tab> ok <tab> driver <tab> card <tab> bus <tab> caps".
inline std::string node(int index, const std::string& target, const std::string& driver, const std::string& card,
                        std::uint32_t caps, const std::string& bus = "platform:test") {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", caps);
  return std::to_string(index) + "\t" + target + "\tok\t" + driver + "\t" + card + "\t" + bus + "\t" + hex;
}

// A node that answers as `node` does but refuses every format set on it.
inline std::string node_refusing_format(int index, const std::string& target, const std::string& driver,
                                        const std::string& card, std::uint32_t caps) {
  std::string line = node(index, target, driver, card, caps);
  return line.replace(line.find("\tok\t"), 4, "\tformat_refused\t");
}

// A node that fails in the way `how` says: "open_fails" or "query_fails".
inline std::string node_failing(int index, const std::string& target, const std::string& how) {
  return std::to_string(index) + "\t" + target + "\t" + how;
}

// Replaces the layout in one step: the layer may be reading it.
inline void write_layout(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::filesystem::path staged = path.string() + ".next";
  {
    std::ofstream out(staged, std::ios::binary);
    for (const auto& line : lines) out << line << '\n';
  }
  std::filesystem::rename(staged, path);
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb other, int tolerance = 40) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
           std::abs(b - other.b) <= tolerance;
  }
};

struct ShownFrame {
  std::chrono::steady_clock::time_point arrived;
  Rgb centre;
  // Of every byte of the frame: the writer repeats its last picture, so
  // distinct pictures are told apart by content, not by count.
  std::uint64_t checksum = 0;
};

inline std::uint64_t frame_checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t sum = 1469598103934665603ull;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    sum = (sum ^ word) * 1099511628211ull;
  }
  for (; i < size; ++i) sum = (sum ^ bytes[i]) * 1099511628211ull;
  return sum;
}

// Reads whole frames from a FIFO node, keeping when each arrived and its
// centre pixel. It holds the FIFO read-write, so opening it never blocks
// either side; once it closes, ffmpeg's next write fails with EPIPE.
// Frames are RGB24 of the given size (the writer's default, 1920x1080).
class FrameReader {
public:
  explicit FrameReader(const std::string& fifo, std::size_t width = 1920, std::size_t height = 1080)
      : fd_(::open(fifo.c_str(), O_RDWR | O_CLOEXEC)), width_(width), height_(height) {
    thread_ = std::thread([this] { run(); });
  }
  ~FrameReader() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  bool opened() const { return fd_ >= 0; }
  // A stalled device: while paused the reader takes nothing from the FIFO,
  // so the writing ffmpeg blocks once the FIFO is full.
  void pause(bool paused) { paused_ = paused; }
  std::size_t frames() {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }
  std::vector<ShownFrame> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // How many times the reader has found the FIFO empty for a while. Once the
  // writer has gone, one more means that everything it wrote has been read.
  std::uint64_t quiet_polls() const { return quiet_polls_; }
  // The index of the first frame from `from` on whose centre is near
  // `colour`, or -1 while there is none.
  long index_of_colour(Rgb colour, std::size_t from = 0) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < shown_.size(); ++i) {
      if (shown_[i].centre.near(colour)) return static_cast<long>(i);
    }
    return -1;
  }

private:
  void run() {
    const std::size_t frame_bytes = width_ * height_ * 3;
    std::vector<std::uint8_t> frame(frame_bytes);
    std::size_t have = 0;
    while (!stop_ && fd_ >= 0) {
      if (paused_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) {
        ++quiet_polls_;
        continue;
      }
      ssize_t n = ::read(fd_, frame.data() + have, frame_bytes - have);
      if (n <= 0) continue;
      have += static_cast<std::size_t>(n);
      if (have < frame_bytes) continue;
      have = 0;
      std::size_t centre = ((height_ / 2) * width_ + width_ / 2) * 3;
      auto arrived = std::chrono::steady_clock::now();
      auto checksum = frame_checksum(frame.data(), frame.size());
      std::lock_guard lock(mutex_);
      shown_.push_back({arrived, Rgb{frame[centre], frame[centre + 1], frame[centre + 2]}, checksum});
    }
  }

  int fd_;
  std::size_t width_, height_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> quiet_polls_{0};
  std::mutex mutex_;
  std::vector<ShownFrame> shown_;
  std::thread thread_;
};

}  // namespace fake_v4l2
