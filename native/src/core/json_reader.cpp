#include "core/json_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "core/huge_pages.hpp"
#include "core/text.hpp"

namespace core::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

Error fault(std::string_view what, std::size_t at) {
  return Error(fmt::format("invalid JSON: {} at offset {}", what, at));
}

// Bytes that end a run of plain characters inside a string.
constexpr auto string_stop = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = true;
  for (std::size_t c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

std::optional<std::uint32_t> hex4(std::string_view t, std::size_t i) {
  if (i + 4 > t.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    int digit = hex_digit_value(t[k]);
    if (digit < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(digit);
  }
  return v;
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Index just past the string whose opening quote is at `i`. Every escape must
// be one of JSON's, a \u escape of a surrogate must be one of a pair, and the
// other bytes must be UTF-8 without control characters.
Result<std::size_t> check_string(std::string_view t, std::size_t i) {
  const std::size_t open = i, n = t.size();
  for (++i;;) {
    while (i < n && !string_stop[static_cast<unsigned char>(t[i])]) ++i;
    if (i >= n) return fault("unterminated string", open);
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') return i + 1;
    if (c < 0x20) return fault("control character in string", i);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(t, i);
      if (length == 0) return fault("invalid UTF-8 in string", i);
      i += length;
      continue;
    }
    const char escaped = i + 1 < n ? t[i + 1] : '\0';
    if (escaped == 'u') {
      auto unit = hex4(t, i + 2);
      if (!unit) return fault("invalid escape", i);
      if (is_low_surrogate(*unit)) return fault("unpaired surrogate escape", i);
      if (is_high_surrogate(*unit)) {
        auto low = t.substr(i + 6, 2) == "\\u" ? hex4(t, i + 8) : std::nullopt;
        if (!low || !is_low_surrogate(*low)) return fault("unpaired surrogate escape", i);
        i += 6;
      }
      i += 6;
    } else if (escaped != '\0' && std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
      i += 2;
    } else {
      return fault("invalid escape", i);
    }
  }
}

// Whether a number that from_chars found out of range is too large for a
// double rather than too small: the power of ten of its first significant
// digit is then positive.
bool too_large(std::string_view number) {
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  long long order = first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
  if (e != std::string_view::npos) {
    long long exponent = 0;
    for (char c : number.substr(e + 1)) {
      if (is_digit(c)) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
    }
    order += number[e + 1] == '-' ? -exponent : exponent;
  }
  return order > 0;
}

Result<std::size_t> check_number(std::string_view t, std::size_t i) {
  const std::size_t start = i, n = t.size();
  auto digits = [&] {
    const std::size_t first = i;
    while (i < n && is_digit(t[i])) ++i;
    return i > first;
  };
  if (t[i] == '-') ++i;
  if (i < n && t[i] == '0') ++i;
  else if (!digits()) return fault("invalid number", start);
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return fault("invalid number", start);
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return fault("invalid number", start);
  }
  // A number beyond what a double holds is refused; one too small to tell
  // from zero is zero.
  const std::string_view number = t.substr(start, i - start);
  if (number.size() > 300 || number.find_first_of("eE") != std::string_view::npos) {
    double ignored = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), ignored).ec == std::errc::result_out_of_range &&
        too_large(number))
      return fault("number out of range", start);
  }
  return i;
}

Result<std::size_t> check_scalar(std::string_view t, std::size_t i) {
  auto literal = [&](std::string_view word) -> Result<std::size_t> {
    if (t.substr(i, word.size()) != word) return fault("expected a value", i);
    return i + word.size();
  };
  switch (t[i]) {
    case '"': return check_string(t, i);
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default:
      if (t[i] == '-' || is_digit(t[i])) return check_number(t, i);
      return fault("expected a value", i);
  }
}

// From the key of a field at `i` (after white space) past its colon: the
// index of the field's value, and the key's quoted text in `key`.
Result<std::size_t> check_key(std::string_view t, std::size_t i, std::string_view& key) {
  if (i >= t.size() || t[i] != '"') return fault("expected a key", i);
  auto end = check_string(t, i);
  if (!end) return end;
  key = t.substr(i, *end - i);
  i = skip_space(t, *end);
  if (i >= t.size() || t[i] != ':') return fault("expected ':'", i);
  return skip_space(t, i + 1);
}

// Byte arrays are runs of digits and commas; these look at eight bytes of
// such a run at a time, in plain integer arithmetic. Each mask has the top
// bit of a byte set where that byte is what the name says.
constexpr std::uint64_t every_byte = 0x0101010101010101;
constexpr std::uint64_t top_bits = every_byte * 0x80;
constexpr std::uint64_t low_bits = every_byte * 0x7F;

// Byte k of the text is byte k of the number, counted from the low end.
std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t reversed = 0;
    for (int k = 0; k < 8; ++k, word >>= 8) reversed = reversed << 8 | (word & 0xFF);
    word = reversed;
  }
  return word;
}

std::uint64_t bytes_equal(std::uint64_t word, char c) {
  const std::uint64_t x = word ^ (every_byte * static_cast<unsigned char>(c));
  // No carry crosses from one byte into the next.
  return ~(((x & low_bits) + low_bits) | x | low_bits);
}

std::uint64_t digit_bytes(std::uint64_t word) {
  const std::uint64_t low = word & low_bits;
  const std::uint64_t from_zero = low + every_byte * (0x80 - '0');
  const std::uint64_t past_nine = low + every_byte * (0x80 - '9' - 1);
  return from_zero & ~past_nine & ~word & top_bits;
}

// Index of the first element start at or after `i` that the run of plain
// numbers starting at `i` (an element start in an array) leaves unchecked:
// whole words of digits and commas without an empty element or a leading
// zero are passed over, their commas added to `commas`. Nothing is read at or
// past the end of `t`.
std::size_t skip_plain_numbers(std::string_view t, std::size_t i, std::size_t& commas) {
  std::size_t element = i;
  std::uint64_t after_comma = 0x80;  // byte 0 begins an element
  for (; t.size() - i >= 9; i += 8) {
    const std::uint64_t word = load_word(t.data() + i);
    const std::uint64_t comma = bytes_equal(word, ',');
    const std::uint64_t digits = digit_bytes(word);
    const std::uint64_t starts = comma << 8 | after_comma;
    const std::uint64_t next_is_digit = digits >> 8 | std::uint64_t{is_digit(t[i + 8])} << 63;
    if ((comma | digits) != top_bits || (starts & comma) != 0 || (starts & bytes_equal(word, '0') & next_is_digit) != 0)
      break;
    if (comma != 0) {
      // Commas up to the last one of the word: every byte's top bit summed into the highest byte.
      commas += static_cast<std::size_t>(((comma >> 7) * every_byte) >> 56);
      element = i + static_cast<std::size_t>(63 - std::countl_zero(comma)) / 8 + 1;
    }
    after_comma = comma >> 56;
  }
  return element;
}

// Index just past the value that starts at `i`, all of it checked; for an
// array, `elements` receives how many it holds. Nesting is kept on a stack of
// its own, so no depth of brackets can exhaust the thread's.
Result<std::size_t> check_value(std::string_view t, std::size_t i, std::size_t& elements) {
  std::string open;  // containers not yet closed, innermost last
  std::string_view key;
  std::size_t commas = 0, ignored = 0;  // of the outermost array
  const std::size_t n = t.size(), start = i;
  for (;;) {
    // A value starts at `i`.
    if (!open.empty() && open.back() == '[')
      i = skip_space(t, skip_plain_numbers(t, i, open.size() == 1 ? commas : ignored));
    if (i >= n) return fault("expected a value", i);
    const char c = t[i];
    if (c == '[' || c == '{') {
      open.push_back(c);
      i = skip_space(t, i + 1);
      const bool empty = i < n && t[i] == (c == '[' ? ']' : '}');
      if (!empty && c == '[') continue;
      if (!empty) {
        auto value = check_key(t, i, key);
        if (!value) return value;
        i = *value;
        continue;
      }
      open.pop_back();
      ++i;
    } else {
      auto end = check_scalar(t, i);
      if (!end) return end;
      i = *end;
    }
    // After a value: what closes here, then the next element or field.
    for (;;) {
      if (open.empty()) {
        const bool empty = t[start] != '[' || skip_space(t, start + 1) == i - 1;
        elements = empty ? 0 : commas + 1;
        return i;
      }
      i = skip_space(t, i);
      const char close = open.back() == '[' ? ']' : '}';
      if (i < n && t[i] == close) {
        open.pop_back();
        ++i;
        continue;
      }
      if (i < n && t[i] == ',') break;
      return fault(close == ']' ? "expected ',' or ']'" : "expected ',' or '}'", i);
    }
    commas += open.size() == 1 && open.back() == '[';
    i = skip_space(t, i + 1);
    if (open.back() == '{') {
      auto value = check_key(t, i, key);
      if (!value) return value;
      i = *value;
    }
  }
}

// Bit k set where byte k of the word is a comma.
unsigned comma_bits(std::uint64_t word) {
  return static_cast<unsigned>(((bytes_equal(word, ',') >> 7) * 0x0102040810204080) >> 56);
}

// What each digit of a number of one to three digits is worth, by its length.
constexpr unsigned digit_weights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};

// Reads the plain bytes of a checked array from the element start `p` on
// into `w` (never at or past `end`), four elements a step: numbers of one to
// three digits, each with a comma after it, found in the next 16 bytes at
// once. Neither the digit counts nor the places of the commas decide a branch,
// so a random mix of them costs no mispredicted one. Returns the element
// start where another reader must go on.
const char* read_plain_bytes(const char* p, const char* close, std::uint8_t*& w, std::uint8_t* end) {
  while (close - p >= 20 && end - w >= 4) {
    const std::uint64_t low = load_word(p), high = load_word(p + 8);
    unsigned commas = comma_bits(low) | comma_bits(high) << 8;
    bool plain =
        ((bytes_equal(low, ',') | digit_bytes(low)) & (bytes_equal(high, ',') | digit_bytes(high))) == top_bits;
    std::uint8_t values[4];
    unsigned start = 0;
    auto take = [&](std::uint8_t& value) {
      const unsigned length = static_cast<unsigned>(std::countr_zero(commas)) - start;
      const unsigned* weight = digit_weights[length & 3];
      // Past a step that is not plain, `start` means nothing: its reads stay within the 20 bytes.
      const char* digits = p + std::min(start, 16u);
      const unsigned number = static_cast<unsigned>(digits[0] - '0') * weight[0] +
                              static_cast<unsigned>(digits[1] - '0') * weight[1] +
                              static_cast<unsigned>(digits[2] - '0') * weight[2];
      plain &= (length - 1 <= 2) & (number <= 255);
      value = static_cast<std::uint8_t>(number);
      start += length + 1;
      commas &= commas - 1;
    };
    take(values[0]);
    take(values[1]);
    take(values[2]);
    take(values[3]);
    if (!plain) break;
    std::memcpy(w, values, sizeof values);
    w += sizeof values;
    p += start;
  }
  return p;
}

Type type_at(char first) {
  switch (first) {
    case 'n': return Type::null;
    case 't':
    case 'f': return Type::boolean;
    case '"': return Type::string;
    case '[': return Type::array;
    case '{': return Type::object;
    default: return Type::number;
  }
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a checked string, given with its quotes.
std::string unescape(std::string_view quoted) {
  const std::string_view t = quoted.substr(1, quoted.size() - 2);
  if (t.find('\\') == std::string_view::npos) return std::string(t);
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') {
      out += t[i];
      continue;
    }
    switch (t[++i]) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = *hex4(t, i + 1);
        i += 4;
        if (is_high_surrogate(cp)) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*hex4(t, i + 3) - 0xDC00);
          i += 6;
        }
        append_utf8(out, cp);
        break;
      }
      default: out += t[i];  // the quote, the backslash and the slash stand for themselves
    }
  }
  return out;
}

using FieldVisit = std::function<Result<void>(std::string_view quoted_key, Value value)>;

}  // namespace

Value Value::checked(std::string_view text, std::size_t begin, std::size_t end, std::size_t elements) {
  Value value(text.substr(begin, end - begin), type_at(text[begin]));
  value.elements_ = elements;
  return value;
}

namespace {

// Walks the object whose brace is at `i`, checking it whole, and returns the
// index past its closing brace.
template <class MakeValue>
Result<std::size_t> walk_object(std::string_view t, std::size_t i, const MakeValue& make_value,
                                const FieldVisit& visit) {
  i = skip_space(t, i + 1);
  if (i < t.size() && t[i] == '}') return i + 1;
  for (;;) {
    std::string_view key;
    auto begin = check_key(t, i, key);
    if (!begin) return begin;
    std::size_t elements = 0;
    auto end = check_value(t, *begin, elements);
    if (!end) return end;
    if (auto visited = visit(key, make_value(*begin, *end, elements)); !visited) return std::move(visited).error();
    i = skip_space(t, *end);
    if (i < t.size() && t[i] == ',') {
      i = skip_space(t, i + 1);
      continue;
    }
    if (i < t.size() && t[i] == '}') return i + 1;
    return fault("expected ',' or '}'", i);
  }
}

}  // namespace

Result<Document> read_document(std::string_view text) {
  Document document;
  auto make_value = [&](std::size_t begin, std::size_t end, std::size_t elements) {
    return Value::checked(text, begin, end, elements);
  };
  const std::size_t begin = skip_space(text, 0);
  Result<std::size_t> end = std::size_t{0};
  std::size_t elements = 0;
  if (begin < text.size() && text[begin] == '{') {
    // The top-level object is walked here, so that each field's place is noted on the way.
    end = walk_object(text, begin, make_value, [&](std::string_view key, Value value) -> Result<void> {
      document.fields.push_back({key, value});
      return ok();
    });
  } else {
    end = check_value(text, begin, elements);
  }
  if (!end) return std::move(end).error();
  document.root = Value::checked(text, begin, *end, elements);
  const std::size_t after = skip_space(text, *end);
  if (after != text.size()) return fault("trailing characters", after);
  return document;
}

bool Field::has_key(std::string_view name) const {
  if (key.find('\\') != std::string_view::npos) return unescape(key) == name;
  return key.substr(1, key.size() - 2) == name;
}

std::optional<bool> Value::get_bool() const {
  if (type_ != Type::boolean) return std::nullopt;
  return text_ == "true";
}

std::optional<NumberKind> Value::number_kind() const {
  if (type_ != Type::number) return std::nullopt;
  if (text_.find_first_of(".eE") != std::string_view::npos || text_ == "-0") return NumberKind::floating;
  if (text_[0] == '-') return get_int64() ? NumberKind::signed_integer : NumberKind::floating;
  return get_uint64() ? NumberKind::unsigned_integer : NumberKind::floating;
}

std::optional<std::uint64_t> Value::get_uint64() const {
  if (type_ != Type::number || text_[0] == '-') return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec != std::errc() || ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> Value::get_int64() const {
  if (type_ != Type::number) return std::nullopt;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec != std::errc() || ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<double> Value::get_double() const {
  if (type_ != Type::number) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (ec == std::errc::result_out_of_range) return text_[0] == '-' ? -0.0 : 0.0;  // only the tiny ones were let in
  if (ec != std::errc()) return std::nullopt;
  return v;
}

std::optional<std::string> Value::get_string() const {
  if (type_ != Type::string) return std::nullopt;
  return unescape(text_);
}

Result<void> Value::for_each_element(const std::function<Result<void>(const Value&)>& visit) const {
  if (type_ != Type::array) return ok();
  const std::string_view t = text_;
  std::size_t i = skip_space(t, 1);
  if (t[i] == ']') return ok();
  for (;;) {
    std::size_t elements = 0;
    auto end = check_value(t, i, elements);
    if (!end) return std::move(end).error();
    if (auto visited = visit(checked(t, i, *end, elements)); !visited) return visited;
    i = skip_space(t, *end);
    if (t[i] == ']') return ok();
    i = skip_space(t, i + 1);  // past the comma
  }
}

Result<void> Value::for_each_field(const std::function<Result<void>(std::string_view key, const Value&)>& visit) const {
  if (type_ != Type::object) return ok();
  const std::string_view t = text_;
  auto make_value = [&](std::size_t begin, std::size_t end, std::size_t elements) {
    return checked(t, begin, end, elements);
  };
  auto walked = walk_object(
      t, 0, make_value, [&](std::string_view key, Value value) -> Result<void> { return visit(unescape(key), value); });
  if (!walked) return std::move(walked).error();
  return ok();
}

std::optional<Value> Value::read_bytes(std::vector<std::uint8_t>& out) const {
  out.clear();
  if (type_ != Type::array) return *this;
  // The text is checked JSON and ends with the closing bracket, which stops
  // every step below: nothing here reads past it. Outside strings the only
  // bytes up to ' ' are white space.
  const char* p = text_.data() + 1;
  const char* const close = text_.data() + text_.size() - 1;
  auto skip_space_here = [&] {
    while (static_cast<unsigned char>(*p) <= ' ') ++p;
  };
  resize_large(out, elements_);
  if (elements_ == 0) return std::nullopt;
  std::uint8_t* w = out.data();
  std::uint8_t* const end = w + out.size();
  for (;;) {
    p = read_plain_bytes(p, close, w, end);
    // Any other element: white space around it, the last one, or one that is not a byte.
    skip_space_here();
    const char* element = p;
    unsigned value = 0;
    for (; p - element < 3 && is_digit(*p); ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
    if (p == element || value > 255 || w == end || (*p != ',' && *p != ']' && static_cast<unsigned char>(*p) > ' ')) {
      const auto begin = static_cast<std::size_t>(element - text_.data());
      std::size_t elements = 0;
      auto stop = check_value(text_, begin, elements);
      return checked(text_, begin, *stop, elements);
    }
    *w++ = static_cast<std::uint8_t>(value);
    skip_space_here();
    if (*p++ == ']') break;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return std::nullopt;
}

}  // namespace core::json
