#pragma once
// A child process started without a shell. The handle owns the child: when it
// is released while the child still runs, the child is killed and reaped.
// The child gets its three standard streams and no other descriptor.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/fd.hpp"

namespace core {

enum class Stdio { inherit, pipe, null };

struct SpawnOptions {
  Stdio stdin_mode = Stdio::inherit;
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
};

class ExitStatus {
public:
  explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}
  bool success() const;
  std::optional<int> code() const;
  std::optional<int> signal() const;
  // "exit status: 0" or "signal: 9 (SIGKILL)".
  std::string describe() const;

private:
  int wait_status_;
};

class Subprocess {
public:
  // The program is looked up on the search path when it holds no "/".
  // A failed start carries the system's error text, e.g. "No such file or directory".
  static Result<Subprocess> spawn(const std::string& program, const std::vector<std::string>& args,
                                  SpawnOptions options = {});

  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess();

  pid_t pid() const noexcept { return pid_; }
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Sends SIGKILL unless the child has been reaped. Safe to call from another
  // thread while one thread waits.
  void kill() noexcept;
  // Blocks until the child exits and reaps it.
  Result<ExitStatus> wait();
  // Reaps the child if it has exited; nullopt while it runs.
  std::optional<ExitStatus> try_wait();
  bool reaped() const noexcept;

private:
  Subprocess() = default;
  void release() noexcept;

  struct Shared {
    std::mutex mutex;
    bool reaped = false;
    std::optional<ExitStatus> status;
  };

  pid_t pid_ = -1;
  std::unique_ptr<Shared> shared_;
  UniqueFd stdin_, stdout_, stderr_;
};

// Kills every child started through Subprocess that has not been reaped and
// waits until each has ended (leaving it to be reaped): for a process about to
// exit without unwinding the threads that own those children.
void kill_unreaped_children() noexcept;

}  // namespace core
