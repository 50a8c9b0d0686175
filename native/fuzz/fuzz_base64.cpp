// Any text: the decoder either refuses it with a description, or accepts it
// and encoding the bytes gives the very same text back (only canonical forms pass).
#include <cstdlib>
#include <string_view>

#include "core/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = core::base64_decode(text);
  if (!decoded.ok()) {
    if (decoded.error().message().empty()) std::abort();
    return 0;
  }
  if (core::base64_encode(decoded.value()) != text) std::abort();
  return 0;
}
