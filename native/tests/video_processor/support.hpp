#pragma once
// Helpers of the video processor's tests: clips named in a scratch folder, the
// decoder replaced by a double on the search path and the frame queue
// drained, beside the shared scratch folders, command calls, reply reader and
// waits.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_call/command_call.hpp"
#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "json_reply/json_reply.hpp"
#include "media/made.hpp"
#include "media/media.hpp"
#include "scratch_dir/scratch_dir.hpp"
#include "video_processor/testing.hpp"
#include "video_processor/video_processor.hpp"
#include "wait/wait_until.hpp"

namespace video_processor::testing {

namespace fs = std::filesystem;

using test_support::ScratchDir;

// A test-pattern clip of the given size, rate and length in MJPEG (AVI keeps
// the rate exact); the test fails when ffmpeg does.
inline std::string make_clip(const ScratchDir& dir, const std::string& name, const std::string& size,
                             const std::string& rate, const std::string& duration) {
  std::string path = dir.file(name);
  EXPECT_TRUE(test_support::made(
      test_support::make_clip(path, {.source = "testsrc", .size = size, .rate = rate, .duration = duration})));
  return path;
}

using command_call::call;
using command_call::Reply;
using test_support::made;
using test_support::parse_json;
using test_support::read_whole_file;
using test_support::run_ffmpeg;
using test_support::wait_until;

// Every streaming task, retired ones included, has ended.
inline bool wait_idle() {
  return wait_until([] { return running_stream_tasks() == 0; });
}

inline std::vector<FrameBatch> drain_queue() {
  auto queue = FRAME_QUEUE().lock();
  std::vector<FrameBatch> batches(std::make_move_iterator(queue->begin()), std::make_move_iterator(queue->end()));
  queue->clear();
  return batches;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Puts a double first on the search path under the name "ffmpeg"; the
// previous search path comes back when it goes. Set it only while no stream runs.
class DecoderDouble {
public:
  explicit DecoderDouble(const std::string& script) {
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    std::string path = dir_.path().string() + ":/usr/bin:/bin";
    if (!script.empty()) {
      fs::create_symlink(fs::path(QUORVELLE_SOURCE_DIR) / "native/tests/support/ffmpeg_doubles" / script,
                         dir_.path() / "ffmpeg");
    } else {
      path = dir_.path().string();  // no program named ffmpeg anywhere
    }
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("QUORVELLE_DOUBLE_LOG", log().c_str(), 1);
  }
  ~DecoderDouble() {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("QUORVELLE_DOUBLE_LOG");
  }
  DecoderDouble(const DecoderDouble&) = delete;
  DecoderDouble& operator=(const DecoderDouble&) = delete;

  std::string log() const { return dir_.file("double.log"); }
  std::vector<std::string> log_lines() const {
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

private:
  ScratchDir dir_;
  std::string old_path_;
};

// Real ffmpeg children share the test's standard input; keep them off a terminal.
inline void detach_standard_input() {
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::close(null);
  }
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace video_processor::testing
