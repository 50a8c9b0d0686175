#include "core/process_setup.hpp"
#include "shell/run.hpp"

// Runs before main: standard streams open on /dev/null when they were closed,
// SIGPIPE ignored for the whole process.
[[gnu::constructor]] static void prepare() { core::prepare_process(); }

// Command-line arguments are ignored.
int main() {
  shell::run();
  return 0;
}
