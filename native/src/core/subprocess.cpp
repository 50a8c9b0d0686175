/*
 * Starts child programs with posix_spawnp, wiring each standard stream to a pipe, to /dev/null or
 * to this process's own descriptor, and tracks their exit. A process-wide set holds every pid not
 * yet reaped; spawning adds to it and reaping removes from it under its lock, so
 * kill_unreaped_children signals only pids that are still ours. Each Subprocess keeps a Shared
 * record whose mutex guards the reaped flag and the status. kill() signals and wait()/try_wait()
 * reap under that mutex, so a signal cannot land on a recycled pid. Locks are taken record first,
 * then set.
 */
#include "core/subprocess.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "core/guarded.hpp"

extern char** environ;

namespace core {
namespace {

// Pids of our children that are not reaped yet: only these may be signalled
// from outside their owner, as none of them can have been recycled.
Guarded<std::set<pid_t>>& live_children() {
  static auto* children = new Guarded<std::set<pid_t>>;  // outlives every thread at exit
  return *children;
}

// Releases posix_spawn attribute and file-action objects on every path.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Both ends are close-on-exec, so they never leak into other children; dup2 onto 0, 1 or 2 gives
// the child copies without that flag.
Result<std::array<UniqueFd, 2>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(system_error_text(errno));
  return std::array<UniqueFd, 2>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    default: return nullptr;
  }
}

}  // namespace

// Only a normal exit with code 0 counts; a child ended by a signal fails.
bool ExitStatus::success() const { return WIFEXITED(wait_status_) && WEXITSTATUS(wait_status_) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(wait_status_)) return WEXITSTATUS(wait_status_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(wait_status_)) return WTERMSIG(wait_status_);
  return std::nullopt;
}

// An exit with code 3 reads "exit status: 3"; a signal missing from signal_name's list is shown by
// its number alone.
std::string ExitStatus::describe() const {
  if (auto c = code()) return fmt::format("exit status: {}", *c);
  if (auto s = signal()) {
    const char* name = signal_name(*s);
    std::string text = name ? fmt::format("signal: {} ({})", *s, name) : fmt::format("signal: {}", *s);
    if (WCOREDUMP(wait_status_)) text += " (core dumped)";
    return text;
  }
  return fmt::format("unrecognised wait status: {}", wait_status_);
}

Result<Subprocess> Subprocess::spawn(const std::string& program, const std::vector<std::string>& args,
                                     SpawnOptions options) {
  SpawnAttributes spawn;
  // The child ends close when spawn returns, so once the child is gone the parent's read ends see
  // the end of the stream, and a write into its stdin pipe finds no reader.
  UniqueFd child_ends[3];
  UniqueFd parent_ends[3];
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};

  for (int stream = 0; stream < 3; ++stream) {
    if (modes[stream] == Stdio::pipe) {
      auto pipe = make_pipe();
      if (!pipe) return std::move(pipe).error();
      auto& [read_end, write_end] = pipe.value();
      if (stream == 0) {
        child_ends[0] = std::move(read_end);
        parent_ends[0] = std::move(write_end);
      } else {
        child_ends[stream] = std::move(write_end);
        parent_ends[stream] = std::move(read_end);
      }
      posix_spawn_file_actions_adddup2(&spawn.actions, child_ends[stream].get(), stream);
    } else if (modes[stream] == Stdio::null) {
      posix_spawn_file_actions_addopen(&spawn.actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }

  // Only the three standard streams reach the child: descriptors that other
  // code in this process (the web engine among it) opened without
  // close-on-exec would otherwise stay open in every ffmpeg.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3); rc != 0)
    return Error(system_error_text(rc));

  // The parent ignores SIGPIPE; a child gets the default handling back, and an
  // empty signal mask, as if started from a shell.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  posix_spawnattr_setsigmask(&spawn.attr, &empty_mask);
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // posix_spawnp takes non-const pointers but does not change the strings; argv[0] is the program
  // as given, which posix_spawnp looks up on PATH.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  {
    // The set's lock is held across the spawn, so kill_unreaped_children, which holds it too,
    // never runs between the child's start and the recording of its pid.
    auto children = live_children().lock();
    int rc = ::posix_spawnp(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    if (rc != 0) return Error(system_error_text(rc));
    children->insert(pid);
  }

  Subprocess child;
  child.pid_ = pid;
  // Shared holds a mutex, which cannot move, so it sits on the heap and the Subprocess stays
  // movable.
  child.shared_ = std::make_unique<Shared>();
  child.stdin_ = std::move(parent_ends[0]);
  child.stdout_ = std::move(parent_ends[1]);
  child.stderr_ = std::move(parent_ends[2]);
  return child;
}

// A moved-from Subprocess has pid -1 and no Shared record, so its release() does nothing.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      shared_(std::move(other.shared_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    shared_ = std::move(other.shared_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Subprocess::~Subprocess() { release(); }

// Closes this side of the pipes, then kills and reaps a child that is still running, so destroying
// a Subprocess leaves no zombie and no stale entry in the set.
void Subprocess::release() noexcept {
  if (pid_ < 0 || !shared_) return;
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (!reaped()) {
    kill();
    (void)wait();
  }
  pid_ = -1;
  shared_.reset();
}

bool Subprocess::reaped() const noexcept {
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->reaped;
}

void Subprocess::kill() noexcept {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  // Until it is reaped the pid cannot be reused, so the signal reaches our child.
  if (!shared_->reaped) ::kill(pid_, SIGKILL);
}

Result<ExitStatus> Subprocess::wait() {
  if (!shared_) return Error("no child process");
  {
    std::lock_guard lock(shared_->mutex);
    // An earlier call already reaped the child, so its recorded status is returned again.
    if (shared_->reaped) return *shared_->status;
  }
  // Wait for the exit without reaping, so that kill() from another thread can
  // never hit a recycled pid; then reap under the lock.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return Error(system_error_text(errno));
  }
  std::lock_guard lock(shared_->mutex);
  // Checked again under the lock, because another thread may have reaped the child while this one
  // slept in waitid.
  if (shared_->reaped) return *shared_->status;
  int status = 0;
  {
    // Off the list before the pid can be recycled by reaping it.
    auto children = live_children().lock();
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return Error(system_error_text(errno));
    }
    children->erase(pid_);
  }
  shared_->reaped = true;
  shared_->status = ExitStatus(status);
  return *shared_->status;
}

std::optional<ExitStatus> Subprocess::try_wait() {
  if (!shared_) return std::nullopt;
  std::lock_guard lock(shared_->mutex);
  if (shared_->reaped) return shared_->status;
  int status = 0;
  {
    auto children = live_children().lock();
    // Both 0 (the child still runs) and -1 (an error) return nothing, and the child stays in the
    // set.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    children->erase(pid_);
  }
  shared_->reaped = true;
  shared_->status = ExitStatus(status);
  return shared_->status;
}

// Sends SIGKILL to every unreaped child, then waits for each one to exit without reaping it, so
// the pids stay reserved. The set's lock is held throughout, so no spawn or reap runs in the
// meantime. A wait error other than EINTR moves on to the next pid.
void kill_unreaped_children() noexcept {
  auto children = live_children().lock();
  for (pid_t pid : *children) ::kill(pid, SIGKILL);
  for (pid_t pid : *children) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace core
