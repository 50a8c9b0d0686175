#include "core/process_setup.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <csignal>

namespace core {

void prepare_process() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  keep_large_blocks_apart();
}

void keep_large_blocks_apart() noexcept {
  // glibc raises its mmap threshold to the size of each large block freed (up
  // to 32 MiB), so after the first clip-sized body every later one comes from
  // the heap, whose freed room (in huge pages, too) stays with the process. A
  // fixed threshold keeps each large body and answer in a mapping of its own,
  // which goes back to the system when it is freed.
  (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace core
