/*
 * Fills a buffer from getrandom, retrying after a signal and continuing after short reads, then
 * writes each byte as two lower-case hex digits; 16 bytes give a 32-character text, and a count of
 * 0 gives an empty one.
 */
#include "core/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace core {

Result<std::string> random_hex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Error(fmt::format("cannot draw random bytes: {}", std::strerror(errno)));
    filled += static_cast<std::size_t>(got);
  }
  std::string text;
  text.reserve(count * 2);
  for (unsigned char byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

}  // namespace core
