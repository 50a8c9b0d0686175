#pragma once
// The test folder behind the fake V4L2 layer: the node layout it serves, the
// "ffmpeg" the module finds on its search path, JPEG fixtures made with the
// real ffmpeg, and a reader for the frames ffmpeg writes into a FIFO node.

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/fd.hpp"
#include "core/subprocess.hpp"
#include "fake_v4l2/fake_v4l2_client.hpp"
#include "media/made.hpp"
#include "media/media.hpp"
#include "scratch_dir/scratch_dir.hpp"
#include "support.hpp"

namespace vcam_test {

namespace fs = std::filesystem;

class TestFolder {
public:
  static TestFolder& instance() {
    static TestFolder folder;
    return folder;
  }

  const fs::path& root() const { return root_.path(); }
  const std::string& real_ffmpeg() const { return real_ffmpeg_; }

  void layout(const std::vector<std::string>& lines) { fake_v4l2::write_layout(root() / "layout", lines); }

  // A regular file to stand behind a node.
  std::string file(const std::string& name) {
    fs::path path = root() / name;
    std::ofstream(path).close();
    return path;
  }

  std::string fifo(const std::string& name) {
    fs::path path = root() / name;
    fs::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
    return path;
  }

  // The program the module starts as "ffmpeg"; empty for none at all.
  void use_ffmpeg(const std::string& program) {
    fs::path link = root() / "bin" / "ffmpeg";
    fs::remove(link);
    if (!program.empty()) fs::create_symlink(program, link);
  }

  static std::string double_path(const std::string& name) {
    return std::string(QUORVELLE_SOURCE_DIR) + "/native/tests/support/ffmpeg_doubles/" + name;
  }

  // One complete JPEG of a single colour, made by the real ffmpeg.
  std::vector<std::uint8_t> jpeg(const std::string& colour, const std::string& size = "320x240") {
    fs::path path = root() / (colour + "_" + size + ".jpg");
    if (fs::exists(path)) return test_support::read_whole_file<std::vector<std::uint8_t>>(path);
    auto made = test_support::make_jpeg(path, "color=" + colour + ":s=" + size, {}, real_ffmpeg_);
    EXPECT_TRUE(test_support::made(made));
    return made ? *made : std::vector<std::uint8_t>{};
  }

private:
  TestFolder() {
    fs::create_directories(root() / "bin");
    real_ffmpeg_ = find_on_path("ffmpeg");
    layout({});
    // Set once, before any thread starts: from here on the module finds only
    // the "ffmpeg" of the test folder, and the layer serves its layout.
    ::setenv("PATH", (root() / "bin").c_str(), 1);
    ::setenv("QUORVELLE_FAKE_V4L2", (root() / "layout").c_str(), 1);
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

  test_support::ScratchDir root_{"quorvelle-vcam"};
  std::string real_ffmpeg_;
};

using fake_v4l2::capture_caps;
using fake_v4l2::loopback_caps;
using fake_v4l2::node;
using fake_v4l2::node_failing;
using fake_v4l2::node_refusing_format;
using fake_v4l2::Rgb;

// The frame reader with the waits the tests need.
class DeviceReader : public fake_v4l2::FrameReader {
public:
  explicit DeviceReader(const std::string& fifo) : FrameReader(fifo) { EXPECT_TRUE(opened()) << fifo; }

  // Waits for a frame from `from` on whose centre is near `colour`; its index or -1.
  long wait_for_colour(Rgb colour, std::size_t from = 0) {
    long found = -1;
    wait_until([&] { return (found = index_of_colour(colour, from)) >= 0; });
    return found;
  }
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
