#include "core/fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core {

std::string system_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text;
}

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

Result<void> check_regular(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return ok();
  if (S_ISDIR(info.st_mode)) return Error(system_error_text(EISDIR));
  return Error("Not a regular file");
}

}  // namespace

Result<UniqueFd> open_regular_file(const std::string& path, Links links) {
  struct stat info {};
  bool follow = links == Links::follow;
  // Sockets cannot be opened at all: told apart before the open. A link not
  // to be followed is left to the open, which refuses it.
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 && !S_ISLNK(info.st_mode))
    if (auto kind = check_regular(info); !kind) return std::move(kind).error();
  // Without O_NONBLOCK the open of a FIFO waits for a writer; the checks
  // above and below keep it from being read.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!file) return Error(system_error_text(errno));
  // The name may have been given to something else in between.
  if (::fstat(file.get(), &info) != 0) return Error(system_error_text(errno));
  if (auto kind = check_regular(info); !kind) return std::move(kind).error();
  int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Error(system_error_text(errno));
  return file;
}

Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error(system_error_text(errno));
  }
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(system_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace core
