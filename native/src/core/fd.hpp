#pragma once
// A move-only owner of a file descriptor and the blocking read and write
// helpers the modules use on pipes and files.

#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"

namespace core {

// The C library's description of an error number, for example "Broken pipe".
std::string system_error_text(int error_number);

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

private:
  int fd_ = -1;
};

// Opens a regular file for reading. Anything else is refused before a read
// could wait for good or never end: a FIFO (opened without waiting for a
// writer), a device or a socket with "Not a regular file", a folder with the
// system's "Is a directory". Other failures carry the system's error text.
// With `Links::refuse` a path whose last part is a symbolic link is not
// followed ("Too many levels of symbolic links").
enum class Links { follow, refuse };
Result<UniqueFd> open_regular_file(const std::string& path, Links links = Links::follow);

// Reads at most buffer.size() bytes; 0 means end of input. Retries on EINTR.
Result<std::size_t> read_some(int fd, std::span<std::uint8_t> buffer);
// Writes every byte, continuing after short writes. Retries on EINTR.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace core
