/*
 * Lists a process's children by scanning each numeric entry under /proc, parsing its stat line and
 * keeping those whose parent pid matches. live_children applies this to the current process;
 * process_state reuses the same parser and returns 0 when the stat text cannot be parsed.
 */
#include "children/children.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "media/media.hpp"
#include "scratch_dir/scratch_dir.hpp"

namespace test_support {

namespace {

struct Stat {
  ChildProcess process;
  pid_t parent = 0;
};

// "pid (name) state ppid ...": the name may hold blanks and parentheses.
std::optional<Stat> read_stat(pid_t pid) {
  std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' ends the name, so "12 (a) b) S 1" gives name "a) b", state 'S' and parent 1.
  auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  if (!(rest >> state >> parent) || state.empty()) return std::nullopt;
  return Stat{{pid, stat.substr(open + 1, close - open - 1), state[0]}, parent};
}

}  // namespace

std::vector<ChildProcess> children_of(pid_t parent) {
  std::vector<ChildProcess> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only all-digit names are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_stat(std::stoi(name));
    if (stat && stat->parent == parent) children.push_back(stat->process);
  }
  return children;
}

std::vector<int> live_children() {
  std::vector<int> pids;
  for (const auto& child : children_of(::getpid())) pids.push_back(child.pid);
  return pids;
}

char process_state(pid_t pid) {
  auto stat = read_stat(pid);
  return stat ? stat->process.state : 0;
}

}  // namespace test_support
