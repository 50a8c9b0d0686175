#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Renders texts the way the log lines show argument lists:
// ["-f", "v4l2", "a \"quoted\" text"]. Quotes and backslashes are escaped,
// and so is every character a reader could not see or that would break the
// line: controls (C0, DEL, C1), invisible format characters such as U+00AD,
// U+200B and U+FEFF, and the line and paragraph separators, as \u{hex}.
std::string debug_quote(const std::string& text);
std::string debug_list(const std::vector<std::string>& texts);

// A floating-point number in its shortest round-trip digits, kept
// recognisable as one: "30.0", not "30"; "NaN", "inf" and "-inf" for the
// values JSON cannot carry. The append form writes into `out` as it is.
void append_float_text(std::string& out, double value);
std::string float_text(double value);

// The text with A-Z made a-z; every other byte is kept.
std::string ascii_lower(std::string_view text);

// The value of a hexadecimal digit in either case, or -1 for any other character.
int hex_digit_value(char c);

// The last component of a path, with empty and "." components skipped as a
// path parser does ("clip.mp4/" and "clip.mp4/." name clip.mp4). Empty when
// the path names no file ("", "/", ".", "a/..").
std::string_view last_path_component(std::string_view path);

// The length of the valid UTF-8 sequence that starts at `i`, or 0 when the
// bytes there are not one.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

}  // namespace core
