/*
 * Encodes bytes to standard Base64 with "=" padding and decodes it strictly, naming the first bad
 * character and its offset. Encoding packs each three bytes into 24 bits and emits four 6-bit
 * symbols from the alphabet. Decoding maps each symbol back through a table built at compile time,
 * where any byte outside the alphabet maps to the invalid marker. Both functions size their output
 * once and then write through a raw pointer.
 */
#include "core/base64.hpp"

#include <array>

#include <fmt/format.h>

#include "core/huge_pages.hpp"

namespace core {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbols decode to 0..63 only, so this marker can never be mistaken for a real value.
constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(invalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}
constexpr auto decode_table = make_decode_table();

// Printable ASCII is shown quoted and anything else as hex, so an error message never carries a
// raw control byte.
std::string describe_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("0x{:02X}", byte);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Every started group of three bytes takes four characters: 5 bytes give (5+2)/3*4 = 8.
  core::resize_large(out, (bytes.size() + 2) / 3 * 4);
  char* dst = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *dst++ = alphabet[(v >> 18) & 63];
    *dst++ = alphabet[(v >> 12) & 63];
    *dst++ = alphabet[(v >> 6) & 63];
    *dst++ = alphabet[v & 63];
  }
  // One leftover byte gives two symbols and "==", two leftover bytes give three symbols and "=".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    *dst++ = alphabet[(v >> 18) & 63];
    *dst++ = alphabet[(v >> 12) & 63];
    *dst++ = '=';
    *dst++ = '=';
  } else if (rest == 2) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    *dst++ = alphabet[(v >> 18) & 63];
    *dst++ = alphabet[(v >> 12) & 63];
    *dst++ = alphabet[(v >> 6) & 63];
    *dst++ = '=';
  }
  return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Error(fmt::format("Invalid input length: {} is not a multiple of 4", text.size()));
  }
  std::vector<std::uint8_t> out;
  if (text.empty()) return out;

  std::size_t padding = 0;
  // Only the last two characters are looked at; an '=' anywhere else fails later as "Invalid
  // padding".
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_chars = text.size() - padding;
  // For example, "QQ==" gives 4/4*3-2 = 1 byte.
  core::resize_large(out, text.size() / 4 * 3 - padding);

  std::uint8_t* dst = out.data();
  std::size_t i = 0;
  auto sextet = [&](std::size_t at) -> int {
    std::uint8_t v = decode_table[static_cast<unsigned char>(text[at])];
    return v == invalid ? -1 : v;
  };
  auto fault = [&](std::size_t at) -> Error {
    if (text[at] == '=') return Error(fmt::format("Invalid padding at offset {}", at));
    return Error(fmt::format("Invalid byte {} at offset {}", describe_byte(text[at]), at));
  };

  // A padded last quad is left out of this loop and handled below.
  const std::size_t full_quads_end = padding ? text.size() - 4 : text.size();
  for (; i < full_quads_end; i += 4) {
    int a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
    // Any -1 makes the OR negative; the quad is then scanned again to report the first bad offset.
    if ((a | b | c | d) < 0) {
      for (std::size_t k = i; k < i + 4; ++k)
        if (sextet(k) < 0) return fault(k);
    }
    std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
    *dst++ = static_cast<std::uint8_t>(v >> 16);
    *dst++ = static_cast<std::uint8_t>(v >> 8);
    *dst++ = static_cast<std::uint8_t>(v);
  }
  if (padding) {
    for (std::size_t k = i; k < data_chars; ++k)
      if (sextet(k) < 0) return fault(k);
    int a = sextet(i), b = sextet(i + 1);
    std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12);
    if (padding == 1) {
      int c = sextet(i + 2);
      // With one '=', the third symbol's low 2 bits are not part of any byte and must be zero to
      // keep the text canonical.
      if (c & 0x3)
        return Error(fmt::format("Invalid last symbol {} at offset {}: spare bits are not zero",
                                 describe_byte(text[i + 2]), i + 2));
      v |= std::uint32_t(c) << 6;
      *dst++ = static_cast<std::uint8_t>(v >> 16);
      *dst++ = static_cast<std::uint8_t>(v >> 8);
    } else {
      // With "==", only 8 of the 12 bits are used, so the low 4 bits of the second symbol must be
      // zero.
      if (b & 0xF)
        return Error(fmt::format("Invalid last symbol {} at offset {}: spare bits are not zero",
                                 describe_byte(text[i + 1]), i + 1));
      *dst++ = static_cast<std::uint8_t>(v >> 16);
    }
  }
  return out;
}

}  // namespace core
