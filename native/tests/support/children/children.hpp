#pragma once
// The children of the test process, to check that none is left behind.

#include <vector>

namespace test_support {

// The pids of this process's children that have not been reaped, zombies too.
std::vector<int> live_children();

}  // namespace test_support
