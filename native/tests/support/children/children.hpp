#pragma once
// The children of a process as /proc shows them, to check that none is left
// behind or left unreaped.

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

struct ChildProcess {
  pid_t pid = 0;
  std::string name;  // the command name
  char state = 0;    // its state letter, 'Z' once it has ended unreaped
};

std::vector<ChildProcess> children_of(pid_t parent);
// The pids of this process's children that have not been reaped, zombies too.
std::vector<int> live_children();
// The state letter of a process, or 0 once it is gone.
char process_state(pid_t pid);

}  // namespace test_support
