/*
 * The constructor starts a thread that polls the stream and splits its bytes into lines at newline
 * or carriage return, keeping each non-blank line under the mutex. The thread sets ended_ at end
 * of input, or after the destructor sets stop_.
 */
#include "core/error_tail.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "core/console.hpp"

namespace core {
namespace {

constexpr int poll_interval_ms = 50;
// A line without an end is kept to this length, so memory stays bounded.
constexpr std::size_t max_line_length = 4096;

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

ErrorTail::ErrorTail(UniqueFd stream, bool pass_on) : stream_(std::move(stream)) {
  thread_ = std::thread([this, pass_on] { run(pass_on); });
}

ErrorTail::~ErrorTail() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

std::string ErrorTail::last_line(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // wait_for also returns on timeout, so while the child is still writing this gives the latest
  // line so far.
  ended_cv_.wait_for(lock, limit, [&] { return ended_; });
  return last_line_;
}

void ErrorTail::take_line(std::string& line, bool pass_on) {
  if (!is_blank(line)) {
    // Printed before the mutex is taken, so a slow standard error never holds up last_line.
    if (pass_on) print_err(line);
    std::lock_guard lock(mutex_);
    last_line_ = line;
  }
  line.clear();
}

void ErrorTail::run(bool pass_on) {
  char chunk[4096];
  std::string line;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }
    // Polled, so that a grandchild still holding the pipe open cannot keep
    // the owner's destructor waiting.
    pollfd p{stream_.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, poll_interval_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    // A poll error other than EINTR becomes n = -1 and ends the loop the same way end of input
    // does.
    ssize_t n = ready < 0 ? -1 : ::read(stream_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n' || chunk[i] == '\r') take_line(line, pass_on);
      else if (line.size() < max_line_length) line += chunk[i];
    }
  }
  take_line(line, pass_on);
  std::lock_guard lock(mutex_);
  ended_ = true;
  ended_cv_.notify_all();
}

}  // namespace core
