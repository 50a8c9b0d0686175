/*
 * UTF-8 checking and text formatting helpers. `sequence_length` is the single check that
 * validation, lossy repair and quoting share. It returns the length of a well-formed sequence, or
 * 0 with the span to replace. `decode` turns an already-checked sequence into a code point, and
 * `needs_escape` tests that code point against controls and a sorted range table. The rest are
 * small helpers: shortest float text, ASCII lowercasing, hex digit values and the last path
 * component.
 */
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace core {
namespace {

// Checks the sequence at `i`: returns its length when it is valid UTF-8;
// otherwise 0, with `bad` set to the length of its maximal valid prefix
// (at least 1), which becomes one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  // Starts at 1, so an invalid lead byte (0x80–0xC1, 0xF5–0xFF) is replaced on its own.
  bad = 1;
  std::uint8_t c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // The narrowed bounds apply only to the second byte (see `k == 1` below). For example, E0
  // requires A0–BF, which rejects the overlong E0 80 80.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) {
    n = 3;
    lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) {
    n = 3;
    // Capping the second byte at 9F excludes the surrogates U+D800–U+DFFF, which UTF-8 may not
    // encode.
    hi = 0x9F;
  } else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) {
    n = 4;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) {
    n = 4;
    // Capping at 8F keeps code points at or below U+10FFFF.
    hi = 0x8F;
  } else return 0;
  for (std::size_t k = 1; k < n; ++k) {
    // A sequence cut off at the end of the input is invalid; `bad` then covers the bytes that did
    // match.
    if (i + k >= s.size()) return 0;
    std::uint8_t b = byte(i + k);
    std::uint8_t low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (b < low || b > high) return 0;
    // Example: E2 82 followed by 'A' fails at k=2 with bad=2, so "E2 82" becomes one U+FFFD and
    // 'A' is read next.
    bad = k + 1;
  }
  return n;
}

char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k])); };
  if (n == 1) return byte(0);
  // The mask keeps the lead byte's payload bits: 0x1F for n=2, 0x0F for n=3, 0x07 for n=4.
  // Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  char32_t c = byte(0) & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte(k) & 0x3F);
  return c;
}

struct Range {
  char32_t first, last;
};

// Unicode's format characters (category Cf, Unicode 15) and the line and
// paragraph separators (Zl, Zp): all invisible on a printed line.
constexpr Range invisible[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool needs_escape(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The table is sorted and disjoint, so only the range just before the first one starting above
  // `c` can hold it. Example: 0x200D finds {0x2028…}, and the range before it, {0x200B, 0x200F},
  // contains 0x200D.
  auto after = std::upper_bound(std::begin(invisible), std::end(invisible), c,
                                [](char32_t value, const Range& range) { return value < range.first; });
  return after != std::begin(invisible) && c <= std::prev(after)->last;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
  std::size_t bad;
  return sequence_length(bytes, i, bad);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Skipping the whole maximal prefix yields one U+FFFD per broken sequence, not one per byte.
      i += bad;
    }
  }
  return out;
}

std::string debug_quote(const std::string& text) {
  std::string out = "\"";
  std::size_t bad;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i, bad);
    if (n == 0) {
      // Bytes that are not UTF-8 stay as they are; the quoted texts are paths
      // and arguments, shown as given.
      out.append(text, i, bad);
      i += bad;
      continue;
    }
    char32_t c = decode(text, i, n);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (needs_escape(c)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else out.append(text, i, n);
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string debug_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(texts[i]);
  }
  out += ']';
  return out;
}

void append_float_text(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  out += digits;
  // to_chars prints 30.0 as "30", which becomes "30.0". Text such as "1e+20" already has an "e"
  // and is left as it is.
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

std::string float_text(double value) {
  std::string text;
  append_float_text(text, value);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view last_path_component(std::string_view path) {
  while (!path.empty()) {
    std::size_t slash = path.find_last_of('/');
    std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    // Trailing components are dropped from the right, so "a/b/." yields "b". A ".." returns empty
    // rather than resolving a parent.
    if (component.empty() || component == ".") continue;
    if (component == "..") return {};
    return component;
  }
  return {};
}

}  // namespace core
