#pragma once
// The test folder behind the fake V4L2 layer: the node layout it serves, the
// "ffmpeg" the module finds on its search path, JPEG fixtures made with the
// real ffmpeg, and a reader for the frames ffmpeg writes into a FIFO node.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <thread>

#include "core/fd.hpp"
#include "core/subprocess.hpp"
#include "support.hpp"

namespace vcam_test {

namespace fs = std::filesystem;

inline constexpr std::uint32_t capture_caps = 0x04200001;   // capture, streaming, read/write
inline constexpr std::uint32_t loopback_caps = 0x04200003;  // capture, output, streaming, read/write

class TestFolder {
public:
  static TestFolder& instance() {
    static auto* folder = new TestFolder;
    return *folder;
  }

  const fs::path& root() const { return root_; }
  const std::string& real_ffmpeg() const { return real_ffmpeg_; }

  // Replaces the served layout in one step: the layer may be reading it.
  void layout(const std::vector<std::string>& lines) {
    fs::path staged = root_ / "layout.next";
    {
      std::ofstream out(staged, std::ios::binary);
      for (const auto& line : lines) out << line << '\n';
    }
    fs::rename(staged, root_ / "layout");
  }

  // A regular file to stand behind a node.
  std::string file(const std::string& name) {
    fs::path path = root_ / name;
    std::ofstream(path).close();
    return path;
  }

  std::string fifo(const std::string& name) {
    fs::path path = root_ / name;
    fs::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
    return path;
  }

  // The program the module starts as "ffmpeg"; empty for none at all.
  void use_ffmpeg(const std::string& program) {
    fs::path link = root_ / "bin" / "ffmpeg";
    fs::remove(link);
    if (!program.empty()) fs::create_symlink(program, link);
  }

  static std::string double_path(const std::string& name) {
    return std::string(QUORVELLE_SOURCE_DIR) + "/native/tests/support/ffmpeg_doubles/" + name;
  }

  // One complete JPEG of a single colour, made by the real ffmpeg.
  std::vector<std::uint8_t> jpeg(const std::string& colour, const std::string& size = "320x240") {
    fs::path path = root_ / (colour + "_" + size + ".jpg");
    if (!fs::exists(path)) {
      auto child = core::Subprocess::spawn(real_ffmpeg_,
                                           {"-loglevel", "error", "-f", "lavfi", "-i",
                                            "color=" + colour + ":s=" + size, "-frames:v", "1", "-f", "mjpeg", "-y",
                                            path.string()},
                                           {core::Stdio::null, core::Stdio::null, core::Stdio::inherit});
      EXPECT_TRUE(child.ok());
      if (child.ok()) {
        EXPECT_TRUE(child->wait()->success());
      }
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

private:
  TestFolder() {
    char pattern[] = "/tmp/quorvelle-vcam-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    real_ffmpeg_ = find_on_path("ffmpeg");
    layout({});
    // Set once, before any thread starts: from here on the module finds only
    // the "ffmpeg" of the test folder, and the layer serves its layout.
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    ::setenv("QUORVELLE_FAKE_V4L2", (root_ / "layout").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(instance().root_, ignored);
    });
  }

  static std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return "/usr/bin/" + program;
  }

  fs::path root_;
  std::string real_ffmpeg_;
};

// "N <tab> target <tab> ok <tab> driver <tab> card <tab> bus <tab> caps".
inline std::string node(int index, const std::string& target, const std::string& driver, const std::string& card,
                        std::uint32_t caps, const std::string& bus = "platform:test") {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", caps);
  return std::to_string(index) + "\t" + target + "\tok\t" + driver + "\t" + card + "\t" + bus + "\t" + hex;
}
inline std::string node_failing(int index, const std::string& target, const std::string& how) {
  return std::to_string(index) + "\t" + target + "\t" + how;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb other, int tolerance = 40) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
           std::abs(b - other.b) <= tolerance;
  }
};

// Reads the 1920x1080 RGB24 frames ffmpeg writes into a FIFO node, keeping
// the count and the centre pixel of each. It holds the FIFO read-write, so
// opening it never blocks either side; closing it breaks ffmpeg's pipe.
class DeviceReader {
public:
  static constexpr std::size_t frame_bytes = 1920 * 1080 * 3;

  explicit DeviceReader(const std::string& fifo) : fd_(::open(fifo.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_TRUE(fd_.valid()) << fifo;
    thread_ = std::thread([this] { run(); });
  }
  ~DeviceReader() {
    stop_ = true;
    thread_.join();
  }

  std::size_t frames() {
    std::lock_guard lock(mutex_);
    return centres_.size();
  }
  Rgb centre(std::size_t index) {
    std::lock_guard lock(mutex_);
    return centres_.at(index);
  }
  // Waits for a frame after `from` whose centre is near `colour`; its index or -1.
  long wait_for_colour(Rgb colour, std::size_t from = 0, std::chrono::milliseconds timeout = 15s) {
    long found = -1;
    wait_until(
        [&] {
          std::lock_guard lock(mutex_);
          for (std::size_t i = from; i < centres_.size(); ++i) {
            if (centres_[i].near(colour)) {
              found = static_cast<long>(i);
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

private:
  void run() {
    std::vector<std::uint8_t> frame(frame_bytes);
    std::size_t have = 0;
    while (!stop_) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      ssize_t n = ::read(fd_.get(), frame.data() + have, frame_bytes - have);
      if (n <= 0) continue;
      have += static_cast<std::size_t>(n);
      if (have < frame_bytes) continue;
      have = 0;
      std::size_t centre = (540 * 1920 + 960) * 3;
      std::lock_guard lock(mutex_);
      centres_.push_back(Rgb{frame[centre], frame[centre + 1], frame[centre + 2]});
    }
  }

  core::UniqueFd fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Rgb> centres_;
  std::thread thread_;
};

class DeviceEnvironment : public CaptureEnvironment {
public:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || std::string(preload).find("fake_v4l2") == std::string::npos) {
      std::fprintf(stderr, "run this test through ctest: it needs the fake V4L2 layer in LD_PRELOAD\n");
      std::abort();
    }
    CaptureEnvironment::SetUp();
    TestFolder::instance();
  }
};

}  // namespace vcam_test
