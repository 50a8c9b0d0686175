#include "core/stderr_forwarder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <thread>

#include "core/console.hpp"

namespace core {
namespace {

// A line without an end (a child writing without newlines) is passed on in
// pieces of this size, so nothing grows without bound.
constexpr std::size_t longest_line = 4096;

bool is_progress_line(std::string_view line) { return line.starts_with("frame=") || line.starts_with("size="); }

}  // namespace

struct StderrForwarder::Reader {
  Reader(UniqueFd stream_fd, UniqueFd stop_fd, bool echo)
      : stream(std::move(stream_fd)), stop(std::move(stop_fd)), pass_on_lines(echo) {}

  UniqueFd stream;
  UniqueFd stop;
  bool pass_on_lines;
  std::string pending;
  std::string last_line;  // written by the thread only, read after the join
  std::thread thread;

  void pass_on(std::string_view line) {
    if (pass_on_lines) print_err(line);
    if (line.find_first_not_of(" \t") != std::string_view::npos && !is_progress_line(line)) last_line = line;
  }

  void pass_on_complete_lines() {
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
      if (end > start) pass_on(std::string_view(pending).substr(start, end - start));
    }
    for (; pending.size() - start >= longest_line; start += longest_line)
      pass_on(std::string_view(pending).substr(start, longest_line));
    pending.erase(0, start);
  }

  // Until the end of the stream, or a stop with nothing left to read.
  void run() noexcept {
    try {
      std::array<std::uint8_t, 4096> area;
      for (;;) {
        std::array<pollfd, 2> fds{pollfd{stream.get(), POLLIN, 0}, pollfd{stop.get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (fds[0].revents) {
          auto count = read_some(stream.get(), area);
          if (!count || *count == 0) break;
          pending.append(reinterpret_cast<const char*>(area.data()), *count);
          pass_on_complete_lines();
        } else if (fds[1].revents) {
          break;
        }
      }
      if (!pending.empty()) pass_on(pending);
    } catch (...) {
      // Out of memory for a line: the rest of the log is lost, the child is not.
    }
  }
};

Result<StderrForwarder> StderrForwarder::start(UniqueFd stream, bool pass_on) {
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) return Error(system_error_text(errno));
  auto reader = std::make_unique<Reader>(std::move(stream), std::move(stop), pass_on);
  try {
    reader->thread = std::thread([raw = reader.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return Error(error.what());
  }
  return StderrForwarder(std::move(reader));
}

StderrForwarder::StderrForwarder(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
StderrForwarder::StderrForwarder(StderrForwarder&&) noexcept = default;
StderrForwarder& StderrForwarder::operator=(StderrForwarder&& other) noexcept {
  if (this != &other) {
    (void)finish();
    reader_ = std::move(other.reader_);
  }
  return *this;
}
StderrForwarder::~StderrForwarder() { (void)finish(); }

std::string StderrForwarder::finish() {
  if (!reader_ || !reader_->thread.joinable()) return reader_ ? reader_->last_line : std::string();
  std::uint64_t one = 1;
  // Cannot fail short of a counter overflow, which one stop cannot reach.
  (void)!::write(reader_->stop.get(), &one, sizeof one);
  reader_->thread.join();
  return reader_->last_line;
}

}  // namespace core
