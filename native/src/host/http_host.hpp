#pragma once
// The headless test host: serves `dispatch` and the embedded assets over
// HTTP on 127.0.0.1 for browser tests.

#include <cstdint>
#include <string>

namespace host {

struct Options {
  std::uint16_t port = 0;  // 0 picks a free port
};

// Runs until the process is ended. Prints "listening on http://127.0.0.1:N"
// once ready. Returns a process exit status when it cannot start.
int run(const Options& options);

}  // namespace host
