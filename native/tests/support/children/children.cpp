#include "children/children.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "scratch_dir/scratch_dir.hpp"

namespace test_support {

std::vector<int> live_children() {
  std::vector<int> children;
  const int self = ::getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text(entry.path() / "stat");
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == self) children.push_back(std::stoi(name));
  }
  return children;
}

}  // namespace test_support
