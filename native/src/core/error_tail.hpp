#pragma once
// Drains a child's standard error on a thread of its own and keeps its last
// line, so that a child that writes much can never block on a full pipe and
// the reason it gives for failing is at hand once it has ended.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/fd.hpp"

namespace core {

class ErrorTail {
public:
  // Reads `stream` until its end. `pass_on`: every line also goes to our own
  // standard error, whole.
  explicit ErrorTail(UniqueFd stream, bool pass_on = false);
  ErrorTail(const ErrorTail&) = delete;
  ErrorTail& operator=(const ErrorTail&) = delete;
  // Stops reading (after at most one poll interval) and joins the thread.
  ~ErrorTail();

  // The last line that held more than blanks, carriage returns counting as
  // line ends (progress lines); waits up to `limit` for the stream to end
  // first, so a child that has just exited has had its say. "" when none.
  std::string last_line(std::chrono::milliseconds limit = std::chrono::milliseconds(500));

private:
  void run(bool pass_on);
  void take_line(std::string& line, bool pass_on);

  UniqueFd stream_;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  bool stop_ = false;
  std::string last_line_;
  std::thread thread_;
};

}  // namespace core
