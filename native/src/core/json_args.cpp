#include "core/json_args.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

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

std::optional<ReadError> ValueReader<std::vector<std::uint8_t>>::read(Value& v, std::vector<std::uint8_t>& out) {
  simdjson::ondemand::array array;
  if (v.get_array().get(array) != simdjson::SUCCESS) return invalid_type(v, "a sequence");
  out.clear();
  // No count_elements() first: on malformed input it can leave the parser in a
  // state where the next lookup reads freed memory (simdjson 3.0; found by fuzzing).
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

ArgumentReader::ArgumentReader(std::string_view command, Payload& payload) : command_(command), payload_(payload) {}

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
      auto error = parser_.iterate(view).get(document_);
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
