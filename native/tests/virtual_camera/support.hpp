#pragma once
// Helpers shared by the virtual camera tests: the process's standard output
// and error collected for assertions, beside the shared command calls, waits
// and the process's live children.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "children/children.hpp"
#include "command_call/command_call.hpp"
#include "core/process_setup.hpp"
#include "wait/wait_until.hpp"

namespace vcam_test {

using namespace std::chrono_literals;

enum class Stream { out, err };

// Redirects file descriptors 1 and 2 into pipes for the life of the process;
// everything read is kept and passed on to the original streams, so the
// test log still shows it. Children (ffmpeg) write into the same pipes.
class OutputCapture {
public:
  static OutputCapture& instance() {
    static auto* capture = new OutputCapture;  // never destroyed: its readers run until exit
    return *capture;
  }

  std::string text(Stream stream) {
    std::lock_guard lock(mutex_);
    return buffers_[index(stream)];
  }
  std::size_t mark(Stream stream) {
    // Whatever the test framework still buffers belongs before the mark.
    std::fflush(stdout);
    std::fflush(stderr);
    return text(stream).size();
  }
  // Everything written so far, once the readers have caught up with it.
  std::string since(Stream stream, std::size_t mark) {
    sync(stream);
    return text(stream).substr(mark);
  }

  // The complete lines written to `stream` after `mark`, leaving out the
  // test framework's and ffmpeg's own lines (they start with "[").
  std::vector<std::string> lines_since(Stream stream, std::size_t mark) {
    std::vector<std::string> lines;
    std::istringstream in(since(stream, mark));
    std::string line;
    while (std::getline(in, line))
      if (!line.starts_with("[")) lines.push_back(line);
    return lines;
  }

  bool wait_for(Stream stream, const std::string& part, std::size_t mark = 0,
                std::chrono::milliseconds timeout = test_support::generous_deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      const auto& buffer = buffers_[index(stream)];
      return mark <= buffer.size() && buffer.find(part, mark) != std::string::npos;
    });
  }

private:
  // Writes a marker line and waits until it has come through the pipe.
  void sync(Stream stream) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string marker = "[capture sync " + std::to_string(++syncs_) + "]\n";
    (void)!::write(stream == Stream::out ? 1 : 2, marker.data(), marker.size());
    wait_for(stream, marker);
  }

  OutputCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      int original = ::dup(fd);
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
      ::dup2(fds[1], fd);  // dup2 clears O_CLOEXEC: children inherit it
      ::close(fds[1]);
      std::thread([this, fd, read_end = fds[0], original] { pump(fd == 1 ? 0 : 1, read_end, original); }).detach();
    }
  }

  static std::size_t index(Stream stream) { return stream == Stream::out ? 0 : 1; }

  void pump(std::size_t slot, int read_end, int original) {
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(read_end, chunk, sizeof chunk);
      if (n <= 0) return;
      {
        std::lock_guard lock(mutex_);
        buffers_[slot].append(chunk, static_cast<std::size_t>(n));
      }
      changed_.notify_all();
      (void)!::write(original, chunk, static_cast<std::size_t>(n));
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffers_[2];
  std::atomic<int> syncs_{0};
};

using command_call::call;
using command_call::Reply;
using test_support::live_children;
using test_support::wait_until;

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Installs the capture and the broken-pipe handling of the app before any test.
class CaptureEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    core::prepare_process();
    OutputCapture::instance();
  }
};

}  // namespace vcam_test
