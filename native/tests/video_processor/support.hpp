#pragma once
// Helpers of the video processor's tests: a scratch folder, clips made with
// `ffmpeg -f lavfi`, commands called through lib::dispatch, the decoder
// replaced by a double on the search path, and waiting with deadlines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/subprocess.hpp"
#include "core/text.hpp"
#include "lib/dispatch.hpp"
#include "video_processor/video_processor.hpp"

namespace video_processor::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvelle-vproc-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  fs::path path_;
};

// Runs the real ffmpeg with the arguments; the test fails when it does.
inline void run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-v", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto child = core::Subprocess::spawn("ffmpeg", all, {core::Stdio::null, core::Stdio::null, core::Stdio::inherit});
  ASSERT_TRUE(child.ok()) << child.error().message();
  auto status = child->wait();
  ASSERT_TRUE(status.ok() && status->success()) << core::debug_list(all);
}

// A test-pattern clip of the given size, rate and length (MJPEG in AVI keeps
// the rate exact).
inline std::string make_clip(const TempDir& dir, const std::string& name, const std::string& size,
                             const std::string& rate, const std::string& duration) {
  std::string path = dir.file(name);
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate + ":duration=" + duration, "-c:v",
              "mjpeg", path});
  return path;
}

struct Reply {
  bool ok = false;
  std::string json;
  Json value() const { return Json::parse(json); }
};

// Calls a command as the page does and waits for its answer.
inline Reply call(const std::string& command, const std::string& arguments = "{}") {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  lib::dispatch(command, core::args::Payload::json(arguments), lib::Caller{},
                [promise](bool ok, std::string json) { promise->set_value(Reply{ok, std::move(json)}); });
  if (answer.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << command << " gave no answer";
    return {};
  }
  return answer.get();
}

// The limit is generous: it only matters when something is wrong, and a
// loaded machine slows the real ffmpeg a lot.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Every streaming task, retired ones included, has ended.
inline bool wait_idle() { return wait_until([] { return running_stream_tasks() == 0; }); }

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
  TempDir dir_;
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
