#include "core/json_reader.hpp"

#include "core/byte_list.hpp"
#include "core/task_pool.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace core::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that matter when skipping over a container: quotes and brackets.
constexpr auto structural = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\"[]{}")) table[c] = true;
  return table;
}();

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

std::string fault(std::string_view what, std::size_t at) { return fmt::format("invalid JSON: {} at offset {}", what, at); }

// Index just past the closing quote of the string starting at `i` (a quote).
std::optional<std::size_t> string_end(std::string_view t, std::size_t i) {
  for (++i; i < t.size();) {
    const void* hit = std::memchr(t.data() + i, '"', t.size() - i);
    if (!hit) return std::nullopt;
    std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
    std::size_t backslashes = 0;
    while (quote - backslashes > i && t[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
  return std::nullopt;
}

// The first quote or bracket in [p, end), or `end`, adding to `commas` the
// commas before it. A byte array's text is nothing but digits and commas, so
// this runs 16 or 64 bytes a step where the processor allows.
const char* first_structural_counting_plain(const char* p, const char* end, std::size_t& commas) {
  std::size_t found = 0;
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), open_array = _mm_set1_epi8('['), close_array = _mm_set1_epi8(']');
  const __m128i open_object = _mm_set1_epi8('{'), close_object = _mm_set1_epi8('}'), comma = _mm_set1_epi8(',');
  for (; end - p >= 16; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, open_array)),
                                _mm_or_si128(_mm_cmpeq_epi8(block, close_array),
                                             _mm_or_si128(_mm_cmpeq_epi8(block, open_object),
                                                          _mm_cmpeq_epi8(block, close_object))));
    auto commas_here = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
    if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
      commas += found + static_cast<std::size_t>(std::popcount(commas_here & ((mask & (0u - mask)) - 1)));
      return p + std::countr_zero(mask);
    }
    found += static_cast<std::size_t>(std::popcount(commas_here));
  }
#endif
  for (; p < end && !structural[static_cast<unsigned char>(*p)]; ++p) found += *p == ',';
  commas += found;
  return p;
}

#ifdef __x86_64__
__attribute__((target("avx512f,avx512bw,bmi,popcnt"))) const char* first_structural_counting_avx512(
    const char* p, const char* end, std::size_t& commas) {
  const __m512i quote = _mm512_set1_epi8('"'), open_array = _mm512_set1_epi8('['),
                close_array = _mm512_set1_epi8(']');
  const __m512i open_object = _mm512_set1_epi8('{'), close_object = _mm512_set1_epi8('}'),
                comma = _mm512_set1_epi8(',');
  std::size_t found = 0;
  for (; end - p >= 64; p += 64) {
    __m512i block = _mm512_loadu_si512(static_cast<const void*>(p));
    __mmask64 hits = _mm512_cmpeq_epi8_mask(block, quote) | _mm512_cmpeq_epi8_mask(block, open_array) |
                     _mm512_cmpeq_epi8_mask(block, close_array) | _mm512_cmpeq_epi8_mask(block, open_object) |
                     _mm512_cmpeq_epi8_mask(block, close_object);
    __mmask64 commas_here = _mm512_cmpeq_epi8_mask(block, comma);
    if (hits) {
      commas += found + static_cast<std::size_t>(std::popcount(commas_here & ((hits & (0 - hits)) - 1)));
      return p + std::countr_zero(hits);
    }
    found += static_cast<std::size_t>(std::popcount(commas_here));
  }
  commas += found;
  return first_structural_counting_plain(p, end, commas);
}
#endif

using CountingSearch = const char* (*)(const char* p, const char* end, std::size_t& commas);

#ifdef __x86_64__
CountingSearch pick_counting_search() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") ? &first_structural_counting_avx512 : &first_structural_counting_plain;
}
const CountingSearch first_structural_counting = pick_counting_search();
#else
const CountingSearch first_structural_counting = &first_structural_counting_plain;
#endif

// Index of the first quote or bracket at or after `i` (or the end). Nearby
// structure is found at once; a long stretch without any (the numbers of a
// large byte array) is searched by several threads, in pieces. `counts`, if
// given, receives the commas of such a stretch, part by part.
std::size_t next_structural(std::string_view t, std::size_t i, detail::CommaCounts* counts = nullptr) {
  // The byte-list reader's piece size, so that its pieces fall next to the
  // parts whose commas are counted here.
  constexpr std::size_t piece = detail::byte_list_piece_size;
  const char* const begin = t.data();
  const char* const end = begin + t.size();
  const char* near_end = t.size() - i > piece ? begin + i + piece : end;
  std::size_t near_commas = 0;
  const char* hit = first_structural_counting(begin + i, near_end, near_commas);
  if (hit != near_end || near_end == end) return static_cast<std::size_t>(hit - begin);

  const auto rest = static_cast<std::size_t>(end - near_end);
  const std::size_t parts = core::pieces_for(rest, piece);
  std::vector<const char*> hits(parts, nullptr);
  std::vector<std::size_t> commas(parts, 0);
  auto part_begin = [&](std::size_t k) { return near_end + rest * k / parts; };
  // Pieces after one that holds structure are not looked at.
  std::atomic<std::size_t> first_hit{parts};
  core::run_parallel(parts, [&](std::size_t k) {
    if (k > first_hit.load(std::memory_order_relaxed)) return;
    hits[k] = first_structural_counting(part_begin(k), part_begin(k + 1), commas[k]);
    if (hits[k] == part_begin(k + 1)) return;
    std::size_t known = first_hit.load(std::memory_order_relaxed);
    while (k < known && !first_hit.compare_exchange_weak(known, k, std::memory_order_relaxed)) {
    }
  });
  for (std::size_t k = 0; k < parts; ++k) {
    if (hits[k] == part_begin(k + 1)) continue;
    if (counts) {
      counts->cuts = {begin + i};
      counts->commas = {near_commas};
      for (std::size_t j = 0; j <= k; ++j) {
        counts->cuts.push_back(part_begin(j));
        counts->commas.push_back(commas[j]);
      }
      counts->cuts.push_back(hits[k]);
    }
    return static_cast<std::size_t>(hits[k] - begin);
  }
  return t.size();
}

// Index just past the bracket that closes the container opening at `i`.
// `counts` receives the commas of a long array's text when nothing but its
// closing bracket follows its opening one.
std::optional<std::size_t> container_end(std::string_view t, std::size_t i, std::string& error,
                                         detail::CommaCounts& counts) {
  std::string expected;  // closing brackets still owed, innermost last
  const std::size_t n = t.size();
  const std::size_t open = i;
  for (; i < n; ++i) {
    const bool first_inside = i == open + 1 && t[open] == '[';
    i = next_structural(t, i, first_inside ? &counts : nullptr);
    if (first_inside && (i >= n || t[i] != ']')) counts = {};
    if (i >= n) break;
    char c = t[i];
    if (c == '"') {
      auto end = string_end(t, i);
      if (!end) {
        error = fault("unterminated string", i);
        return std::nullopt;
      }
      i = *end - 1;
    } else if (c == '[' || c == '{') {
      expected.push_back(c == '[' ? ']' : '}');
    } else if (c == ']' || c == '}') {
      if (expected.empty() || expected.back() != c) {
        error = fault(fmt::format("unexpected '{}'", c), i);
        return std::nullopt;
      }
      expected.pop_back();
      if (expected.empty()) return i + 1;
    }
  }
  error = fault("unterminated array or object", t.size());
  return std::nullopt;
}

// Index just past a number starting at `i`, checking its grammar.
std::optional<std::size_t> number_end(std::string_view t, std::size_t i) {
  std::size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n || !is_digit(t[i])) return std::nullopt;
  if (t[i] == '0') ++i;
  else while (i < n && is_digit(t[i])) ++i;
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !is_digit(t[i])) return std::nullopt;
    while (i < n && is_digit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !is_digit(t[i])) return std::nullopt;
    while (i < n && is_digit(t[i])) ++i;
  }
  return i;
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

std::optional<std::uint32_t> hex4(std::string_view t, std::size_t i) {
  if (i + 4 > t.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    char c = t[k];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<Value> Value::scan(std::string_view text, std::size_t& end, std::string& error) {
  std::size_t i = skip_space(text, 0);
  if (i >= text.size()) {
    error = fault("expected a value", i);
    return std::nullopt;
  }
  char c = text[i];
  auto literal = [&](std::string_view word, Type type) -> std::optional<Value> {
    if (text.substr(i, word.size()) != word) {
      error = fault("expected a value", i);
      return std::nullopt;
    }
    end = i + word.size();
    return Value(text.substr(i, word.size()), type);
  };
  switch (c) {
    case 'n': return literal("null", Type::null);
    case 't': return literal("true", Type::boolean);
    case 'f': return literal("false", Type::boolean);
    case '"': {
      auto stop = string_end(text, i);
      if (!stop) {
        error = fault("unterminated string", i);
        return std::nullopt;
      }
      end = *stop;
      return Value(text.substr(i, *stop - i), Type::string);
    }
    case '[':
    case '{': {
      detail::CommaCounts counts;
      auto stop = container_end(text, i, error, counts);
      if (!stop) return std::nullopt;
      end = *stop;
      Value value(text.substr(i, *stop - i), c == '[' ? Type::array : Type::object);
      if (!counts.cuts.empty()) value.comma_counts_ = std::make_shared<const detail::CommaCounts>(std::move(counts));
      return value;
    }
    default: {
      auto stop = number_end(text, i);
      if (!stop) {
        error = fault("expected a value", i);
        return std::nullopt;
      }
      end = *stop;
      return Value(text.substr(i, *stop - i), Type::number);
    }
  }
}

std::optional<bool> Value::get_bool() const {
  if (type_ != Type::boolean) return std::nullopt;
  return text_ == "true";
}

std::optional<NumberKind> Value::number_kind() const {
  if (type_ != Type::number) return std::nullopt;
  if (text_.find_first_of(".eE") != std::string_view::npos) return NumberKind::floating;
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
  if (ec == std::errc::result_out_of_range) return text_[0] == '-' ? -std::numeric_limits<double>::infinity()
                                                                    : std::numeric_limits<double>::infinity();
  if (ec != std::errc()) return std::nullopt;
  return v;
}

std::optional<std::string> Value::get_string() const {
  if (type_ != Type::string) return std::nullopt;
  std::string_view t = text_.substr(1, text_.size() - 2);
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= t.size()) return std::nullopt;
    switch (t[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto high = hex4(t, i + 1);
        if (!high) return std::nullopt;
        i += 4;
        std::uint32_t cp = *high;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          auto low = (i + 2 < t.size() && t[i + 1] == '\\' && t[i + 2] == 'u') ? hex4(t, i + 3) : std::nullopt;
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        append_utf8(out, cp);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> Value::for_each_element(const std::function<std::optional<std::string>(Value&)>& visit) const {
  if (type_ != Type::array) return std::string("invalid JSON: not an array");
  std::string_view t = text_;
  std::size_t i = skip_space(t, 1);
  if (t[i] == ']') return std::nullopt;
  for (;;) {
    std::size_t end = 0;
    std::string error;
    auto element = scan(t.substr(i), end, error);
    if (!element) return error;
    if (auto e = visit(*element)) return e;
    i = skip_space(t, i + end);
    if (i < t.size() && t[i] == ',') {
      i = skip_space(t, i + 1);
      continue;
    }
    if (i < t.size() && t[i] == ']') return std::nullopt;
    return fault("expected ',' or ']'", i);
  }
}

std::optional<std::string> Value::for_each_field(
    const std::function<std::optional<std::string>(std::string_view, Value&)>& visit) const {
  if (type_ != Type::object) return std::string("invalid JSON: not an object");
  std::size_t closing = 0;
  return walk_fields(visit, closing);
}

bool Value::for_each_field_of_document(
    std::string_view text, const std::function<std::optional<std::string>(std::string_view, Value&)>& visit) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  std::size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{' || text[last] != '}' || last == first) return false;
  Value object(text.substr(first, last - first + 1), Type::object);
  std::size_t closing = 0;
  return !object.walk_fields(visit, closing) && closing == last - first;
}

std::optional<std::string> Value::walk_fields(
    const std::function<std::optional<std::string>(std::string_view, Value&)>& visit, std::size_t& closing) const {
  std::string_view t = text_;
  std::size_t i = skip_space(t, 1);
  if (t[i] == '}') {
    closing = i;
    return std::nullopt;
  }
  for (;;) {
    if (t[i] != '"') return fault("expected a key", i);
    std::size_t end = 0;
    std::string error;
    auto key_value = scan(t.substr(i), end, error);
    if (!key_value) return error;
    auto key = key_value->get_string();
    if (!key) return fault("malformed key", i);
    i = skip_space(t, i + end);
    if (i >= t.size() || t[i] != ':') return fault("expected ':'", i);
    i = skip_space(t, i + 1);
    auto value = scan(t.substr(i), end, error);
    if (!value) return error;
    if (auto e = visit(*key, *value)) return e;
    i = skip_space(t, i + end);
    if (i < t.size() && t[i] == ',') {
      i = skip_space(t, i + 1);
      continue;
    }
    if (i < t.size() && t[i] == '}') {
      closing = i;
      return std::nullopt;
    }
    return fault("expected ',' or '}'", i);
  }
}

bool Value::read_small_integers(std::vector<std::uint8_t>& out) const {
  if (type_ != Type::array) return false;
  return detail::read_byte_list(text_.substr(1, text_.size() - 2), out, comma_counts_.get());
}

}  // namespace core::json
