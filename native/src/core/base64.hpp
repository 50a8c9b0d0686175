#pragma once
// Standard Base64 (A-Z a-z 0-9 + /) with "=" padding and no line breaks.
// Decoding is strict: canonical padding, no white space, zero spare bits.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace core {

std::string base64_encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace core
