#include "core/json_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <mutex>

#include "core/subprocess.hpp"

namespace core::args {
namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::number_type;

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Reads an unsigned integer no larger than `max`, with the reader's texts.
std::optional<ReadError> read_unsigned(Value& v, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  std::uint64_t n = 0;
  if (v.get_uint64().get(n) == simdjson::SUCCESS) {
    if (n > max) return fmt::format("invalid value: integer `{}`, expected {}", n, expected);
    out = n;
    return std::nullopt;
  }
  json_type type;
  if (v.type().get(type) == simdjson::SUCCESS && type == json_type::number) {
    number_type kind;
    if (v.get_number_type().get(kind) == simdjson::SUCCESS && kind == number_type::signed_integer) {
      std::int64_t s = 0;
      if (v.get_int64().get(s) == simdjson::SUCCESS)
        return fmt::format("invalid value: integer `{}`, expected {}", s, expected);
    }
  }
  return invalid_type(v, expected);
}

}  // namespace

std::string describe_unexpected(Value& value) {
  json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return "invalid JSON";
  switch (type) {
    case json_type::array: return "sequence";
    case json_type::object: return "map";
    case json_type::null: return "null";
    case json_type::boolean: {
      bool b = false;
      if (value.get_bool().get(b) != simdjson::SUCCESS) return "invalid JSON";
      return fmt::format("boolean `{}`", b);
    }
    case json_type::string: {
      std::string_view s;
      if (value.get_string().get(s) != simdjson::SUCCESS) return "invalid JSON";
      return "string " + debug_quote(std::string(s));
    }
    case json_type::number: {
      number_type kind;
      if (value.get_number_type().get(kind) != simdjson::SUCCESS) return "invalid JSON";
      if (kind == number_type::unsigned_integer) {
        std::uint64_t n = 0;
        if (value.get_uint64().get(n) != simdjson::SUCCESS) return "invalid JSON";
        return fmt::format("integer `{}`", n);
      }
      if (kind == number_type::signed_integer) {
        std::int64_t n = 0;
        if (value.get_int64().get(n) != simdjson::SUCCESS) return "invalid JSON";
        return fmt::format("integer `{}`", n);
      }
      double d = 0;
      if (value.get_double().get(d) != simdjson::SUCCESS) {
        // Integers beyond 64 bits: the reader takes them as floating point.
        std::string_view raw = value.raw_json_token();
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
          raw.remove_suffix(1);
        std::from_chars(raw.data(), raw.data() + raw.size(), d);
      }
      return fmt::format("floating point `{}`", float_text(d));
    }
  }
  return "invalid JSON";
}

bool is_null(Value& value) {
  bool null = false;
  return value.is_null().get(null) == simdjson::SUCCESS && null;
}

ReadError invalid_type(Value& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::optional<ReadError> ValueReader<std::string>::read(Value& v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s) != simdjson::SUCCESS) return invalid_type(v, "a string");
  out.assign(s);
  return std::nullopt;
}

std::optional<ReadError> ValueReader<bool>::read(Value& v, bool& out) {
  if (v.get_bool().get(out) != simdjson::SUCCESS) return invalid_type(v, "a boolean");
  return std::nullopt;
}

std::optional<ReadError> ValueReader<std::uint8_t>::read(Value& v, std::uint8_t& out) {
  std::uint64_t n = 0;
  if (auto e = read_unsigned(v, 255, "u8", n)) return e;
  out = static_cast<std::uint8_t>(n);
  return std::nullopt;
}

std::optional<ReadError> ValueReader<std::uint32_t>::read(Value& v, std::uint32_t& out) {
  std::uint64_t n = 0;
  if (auto e = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32", n)) return e;
  out = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

std::optional<ReadError> ValueReader<std::uint64_t>::read(Value& v, std::uint64_t& out) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64", out);
}

std::optional<ReadError> ValueReader<Usize>::read(Value& v, Usize& out) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "usize", out.value);
}

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Reads an array of plain byte numbers ("[0,17,255]", JSON white space
// allowed) straight from the text, a few times faster than element by element
// through the parser: a 10 MiB upload is ten million of them. Returns false,
// with `out` left unspecified, on anything else (a sign, a fraction, a leading
// zero, a number above 255, another type, broken JSON), which the caller then
// reads the slow way for the reader's exact description of the fault.
bool scan_plain_bytes(const char* p, std::vector<std::uint8_t>& out) {
  // The parser's text always ends in a NUL or in padding, which stops every loop below.
  if (*p != '[') return false;
  const char* close = std::strchr(p, ']');
  if (!close) return false;
  // Each byte takes at least two characters ("7,"), so this bounds the count.
  out.clear();
  out.reserve(static_cast<std::size_t>(close - p) / 2 + 1);
  ++p;
  while (is_json_space(*p)) ++p;
  if (*p == ']') return true;
  for (;;) {
    unsigned value = static_cast<unsigned char>(*p) - '0';
    if (value > 9) return false;
    ++p;
    if (value != 0) {
      for (int more = 0; more < 2; ++more) {
        unsigned digit = static_cast<unsigned char>(*p) - '0';
        if (digit > 9) break;
        value = value * 10 + digit;
        ++p;
      }
      if (value > 255) return false;
    }
    out.push_back(static_cast<std::uint8_t>(value));
    while (is_json_space(*p)) ++p;
    if (*p == ',') {
      ++p;
      while (is_json_space(*p)) ++p;
      continue;
    }
    return *p == ']';
  }
}

}  // namespace

std::optional<ReadError> ValueReader<std::vector<std::uint8_t>>::read(Value& v, std::vector<std::uint8_t>& out) {
  // The value's text begins at its first token; the parser has checked the
  // structure around it, so the scan only has to check the numbers.
  std::string_view token = v.raw_json_token();
  if (!token.empty() && scan_plain_bytes(token.data(), out)) return std::nullopt;

  simdjson::ondemand::array array;
  if (v.get_array().get(array) != simdjson::SUCCESS) return invalid_type(v, "a sequence");
  out.clear();
  // The count is a quick scan of the structure, cheaper than growing the vector.
  // It also finds a broken list ("[1,]", "[1 2]"), which the loop below would
  // end at quietly, as if the list stopped there.
  std::size_t count = 0;
  if (array.count_elements().get(count) != simdjson::SUCCESS) return std::string("invalid JSON in sequence");
  out.reserve(count);
  for (auto element : array) {
    Value item;
    if (element.get(item) != simdjson::SUCCESS) return std::string("invalid JSON in sequence");
    std::uint64_t n = 0;
    if (item.get_uint64().get(n) == simdjson::SUCCESS && n <= 255) {
      out.push_back(static_cast<std::uint8_t>(n));
      continue;
    }
    std::uint8_t byte = 0;
    if (auto e = ValueReader<std::uint8_t>::read(item, byte)) return e;
  }
  return std::nullopt;
}

namespace detail {

std::optional<ReadError> read_record_fields(
    Value& value, std::string_view struct_name, std::size_t field_count,
    const std::function<std::string_view(std::size_t)>& name_of, const std::function<bool(std::size_t)>& is_optional,
    const std::function<std::optional<ReadError>(std::size_t, Value&)>& read_field) {
  json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return std::string("invalid JSON");

  if (type == json_type::object) {
    simdjson::ondemand::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return std::string("invalid JSON");
    std::vector<bool> seen(field_count, false);
    for (auto entry : object) {
      std::string_view key;
      if (entry.unescaped_key().get(key) != simdjson::SUCCESS) return std::string("invalid JSON");
      for (std::size_t i = 0; i < field_count; ++i) {
        if (name_of(i) != key) continue;
        if (seen[i]) return fmt::format("duplicate field `{}`", key);
        seen[i] = true;
        Value field_value;
        if (entry.value().get(field_value) != simdjson::SUCCESS) return std::string("invalid JSON");
        if (auto e = read_field(i, field_value)) return e;
        break;
      }
    }
    for (std::size_t i = 0; i < field_count; ++i) {
      if (!seen[i] && !is_optional(i)) return fmt::format("missing field `{}`", name_of(i));
    }
    return std::nullopt;
  }

  if (type == json_type::array) {
    simdjson::ondemand::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) return std::string("invalid JSON");
    std::size_t index = 0;
    for (auto element : array) {
      Value item;
      if (element.get(item) != simdjson::SUCCESS) return std::string("invalid JSON");
      if (index < field_count) {
        if (auto e = read_field(index, item)) return e;
      }
      ++index;
    }
    if (index < field_count)
      return fmt::format("invalid length {}, expected struct {} with {} elements", index, struct_name, field_count);
    if (index > field_count) return fmt::format("invalid length {}, expected fewer elements in array", index);
    return std::nullopt;
  }

  return invalid_type(value, fmt::format("struct {}", struct_name));
}

}  // namespace detail

Payload Payload::json(std::string text) {
  Payload p;
  p.text_ = std::move(text);
  if (p.text_.capacity() < p.text_.size() + simdjson::SIMDJSON_PADDING)
    p.text_.reserve(p.text_.size() + simdjson::SIMDJSON_PADDING);
  return p;
}

Payload Payload::raw(std::vector<std::uint8_t> bytes) {
  Payload p;
  p.raw_ = true;
  p.bytes_ = std::move(bytes);
  return p;
}

namespace {

// A parser keeps its buffers between documents. Allocating them afresh costs
// little for the usual small arguments, but a 10 MiB upload arrives as about
// 40 MB of text whose structural index takes some 80 MB of newly touched
// memory, which costs more than reading the numbers. So the parsers of large
// texts are kept for the next large calls; small texts get a parser of their
// own. Two are kept because a call answers before its reader is gone, so the
// next call of a sequential upload overlaps the end of the previous one.
constexpr std::size_t large_text = 1 << 20;
constexpr std::size_t kept_parsers = 2;
// Texts beyond this are not expected from the page; their parser is not kept.
constexpr std::size_t largest_kept_capacity = 64u << 20;

std::mutex kept_mutex;
std::vector<std::unique_ptr<simdjson::ondemand::parser>>& kept() {
  static auto* parsers = new std::vector<std::unique_ptr<simdjson::ondemand::parser>>;
  return *parsers;
}

std::unique_ptr<simdjson::ondemand::parser> take_parser(std::size_t text_size) {
  if (text_size >= large_text) {
    std::lock_guard lock(kept_mutex);
    auto& parsers = kept();
    if (!parsers.empty()) {
      // The largest one first, so it does not have to grow.
      auto largest = std::max_element(parsers.begin(), parsers.end(),
                                      [](const auto& a, const auto& b) { return a->capacity() < b->capacity(); });
      auto parser = std::move(*largest);
      parsers.erase(largest);
      return parser;
    }
  }
  return std::make_unique<simdjson::ondemand::parser>();
}

void give_back_parser(std::unique_ptr<simdjson::ondemand::parser> parser) {
  if (!parser || parser->capacity() < large_text || parser->capacity() > largest_kept_capacity) return;
  std::lock_guard lock(kept_mutex);
  auto& parsers = kept();
  if (parsers.size() < kept_parsers) parsers.push_back(std::move(parser));
}

}  // namespace

ArgumentReader::ArgumentReader(std::string_view command, Payload& payload) : command_(command), payload_(payload) {}

ArgumentReader::~ArgumentReader() { give_back_parser(std::move(parser_)); }

std::string ArgumentReader::wrap(std::string_view key, std::string_view fault) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, fault);
}

std::optional<std::string> ArgumentReader::lookup(std::string_view key, bool optional, std::optional<Value>& value) {
  value.reset();
  if (payload_.is_raw()) {
    return wrap(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                 command_, key));
  }
  if (state_ == State::unparsed) {
    const std::string& text = payload_.json_text();
    bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank) {
      state_ = State::not_object;
    } else {
      simdjson::padded_string_view view(text.data(), text.size(), text.capacity());
      parser_ = take_parser(text.size());
      auto error = parser_->iterate(view).get(document_);
      if (!error) {
        json_type type;
        error = document_.type().get(type);
        if (!error && type == json_type::object) {
          error = document_.get_object().get(object_);
          state_ = error ? State::invalid : State::object;
        } else if (!error) {
          state_ = State::not_object;
        }
      }
      if (error) {
        state_ = State::invalid;
        parse_error_ = simdjson::error_message(error);
      }
    }
  }
  if (state_ == State::invalid) return wrap(key, parse_error_);

  if (state_ == State::object) {
    Value found;
    auto error = object_.find_field_unordered(key).get(found);
    if (!error) {
      if (optional && is_null(found)) return std::nullopt;
      value = found;
      return std::nullopt;
    }
    if (error != simdjson::NO_SUCH_FIELD) return wrap(key, simdjson::error_message(error));
  }
  if (optional) return std::nullopt;
  return wrap(key, fmt::format("command {} missing required key {}", command_, key));
}

}  // namespace core::args
