// Started by the process set-up test, possibly with standard output closed.
// Exit status: 0 when every check passed, else the number of the failed check.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/process_setup.hpp"
#include "core/subprocess.hpp"

[[gnu::constructor]] static void prepare() { core::prepare_process(); }

int main() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1) return 1;
  if (std::printf("progress line\n") < 0 || std::fflush(stdout) != 0) return 2;

  // A child that has exited: writing into its input fails with EPIPE, and we live on.
  auto child = core::Subprocess::spawn("true", {}, {.stdin_mode = core::Stdio::pipe});
  if (!child.ok()) return 3;
  auto input = child->take_stdin();
  if (!child->wait().ok()) return 4;
  const std::uint8_t frame[] = {0xFF, 0xD8, 0xFF, 0xD9};
  auto written = core::write_all(input.get(), frame);
  if (written.ok()) return 5;
  if (written.error().message() != core::system_error_text(EPIPE)) return 6;
  return 0;
}
