#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The length of the valid UTF-8 sequence that starts at `i`, or 0 when the
// bytes there are not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

}  // namespace core
