/*
 * Builds JSON text in one growing string. Each value writer first calls separate(), which adds a
 * comma only when the innermost open container already holds an element and the value does not
 * follow a key. Containers push and pop one has_element_ entry each. Strings go through
 * append_escaped, and byte arrays through a table of decimal texts, so each byte costs one fixed
 * copy.
 */
#include "core/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/huge_pages.hpp"
#include "core/text.hpp"

namespace core {
namespace {

// Filled at compile time: entry i holds i's decimal digits followed by a comma, and length holds
// the digit count alone; 42 gives "42," with length 2.
struct ByteTexts {
  std::array<std::array<char, 4>, 256> text{};  // digits followed by ','
  std::array<std::uint8_t, 256> length{};
  constexpr ByteTexts() {
    for (int i = 0; i < 256; ++i) {
      int n = 0;
      if (i >= 100) text[i][n++] = static_cast<char>('0' + i / 100);
      if (i >= 10) text[i][n++] = static_cast<char>('0' + i / 10 % 10);
      text[i][n++] = static_cast<char>('0' + i % 10);
      text[i][n] = ',';
      length[i] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr ByteTexts byte_texts;

// Copies runs of plain bytes with one append each and escapes only the quote, the backslash and
// bytes below 0x20; bytes from 0x80 up pass through unchanged, so UTF-8 text stays as it is.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Room for the text as it stands; escapes, rare in long texts, grow it.
  core::reserve_large(out, out.size() + text.size() + 2);
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace

void JsonWriter::separate() {
  // The value right after key() takes no comma, since key() already placed one if it was needed.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back()) out_ += ',';
    has_element_.back() = true;
  }
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::number(std::uint64_t value) {
  separate();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void JsonWriter::number(std::int64_t value) {
  separate();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void JsonWriter::number(double value) {
  if (!std::isfinite(value)) {
    null();
    return;
  }
  separate();
  append_float_text(out_, value);
}

void JsonWriter::string(std::string_view value) {
  separate();
  append_escaped(out_, value);
}

void JsonWriter::bytes(std::span<const std::uint8_t> value) {
  separate();
  if (value.empty()) {
    out_ += "[]";
    return;
  }
  std::size_t start = out_.size();
  // Room for '[', four bytes per input byte (at most three digits and a comma), and one spare, so
  // the fixed four-byte copy for the last byte stays inside the string.
  out_.resize(start + 1 + value.size() * 4 + 1);
  char* dst = out_.data() + start;
  *dst++ = '[';
  for (std::uint8_t b : value) {
    // Always copy four bytes; the length says how many count.
    std::memcpy(dst, byte_texts.text[b].data(), 4);
    dst += byte_texts.length[b] + 1;
  }
  // Turns the last comma into the closing bracket: {7, 255} gives "[7,255," and then "[7,255]".
  // The resize then drops the unused room.
  dst[-1] = ']';
  out_.resize(static_cast<std::size_t>(dst - out_.data()));
}

void JsonWriter::begin_object() {
  separate();
  out_ += '{';
  has_element_.push_back(false);
}

void JsonWriter::key(std::string_view name) {
  separate();
  append_escaped(out_, name);
  out_ += ':';
  after_key_ = true;
}

void JsonWriter::end_object() {
  out_ += '}';
  has_element_.pop_back();
}

void JsonWriter::begin_array() {
  separate();
  out_ += '[';
  has_element_.push_back(false);
}

void JsonWriter::end_array() {
  out_ += ']';
  has_element_.pop_back();
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  return out;
}

}  // namespace core
