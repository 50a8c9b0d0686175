#include "core/json_args.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "core/text.hpp"

namespace core::args {
namespace {

using core::json::NumberKind;
using core::json::Type;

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
std::optional<ReadError> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected,
                                       std::uint64_t& out) {
  if (auto n = v.get_uint64()) {
    if (*n > max) return fmt::format("invalid value: integer `{}`, expected {}", *n, expected);
    out = *n;
    return std::nullopt;
  }
  if (v.number_kind() == NumberKind::signed_integer)
    return fmt::format("invalid value: integer `{}`, expected {}", *v.get_int64(), expected);
  return invalid_type(v, expected);
}

}  // namespace

std::string describe_unexpected(const Value& value) {
  switch (value.type()) {
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", *value.get_bool());
    case Type::string: {
      auto s = value.get_string();
      return s ? "string " + debug_quote(*s) : "invalid JSON string";
    }
    case Type::number: {
      auto kind = value.number_kind();
      if (kind == NumberKind::unsigned_integer) return fmt::format("integer `{}`", *value.get_uint64());
      if (kind == NumberKind::signed_integer) return fmt::format("integer `{}`", *value.get_int64());
      return fmt::format("floating point `{}`", float_text(value.get_double().value_or(0.0)));
    }
  }
  return "invalid JSON";
}

ReadError invalid_type(const Value& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::optional<ReadError> ValueReader<std::string>::read(Value& v, std::string& out) {
  if (v.type() != Type::string) return invalid_type(v, "a string");
  auto s = v.get_string();
  if (!s) return std::string("invalid JSON: malformed string escape");
  out = std::move(*s);
  return std::nullopt;
}

std::optional<ReadError> ValueReader<bool>::read(Value& v, bool& out) {
  auto b = v.get_bool();
  if (!b) return invalid_type(v, "a boolean");
  out = *b;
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
  if (v.type() != Type::array) return invalid_type(v, "a sequence");
  if (v.read_small_integers(out)) return std::nullopt;
  // Something else in there: walk the elements for the first fault and its text.
  out.clear();
  auto error = v.for_each_element([&](Value& item) -> std::optional<std::string> {
    std::uint8_t byte = 0;
    if (auto e = ValueReader<std::uint8_t>::read(item, byte)) return e;
    out.push_back(byte);
    return std::nullopt;
  });
  if (error) return error;
  return std::nullopt;
}

namespace detail {

std::optional<ReadError> read_record_fields(
    Value& value, std::string_view struct_name, std::size_t field_count,
    const std::function<std::string_view(std::size_t)>& name_of, const std::function<bool(std::size_t)>& is_optional,
    const std::function<std::optional<ReadError>(std::size_t, Value&)>& read_field) {
  if (value.type() == Type::object) {
    std::vector<bool> seen(field_count, false);
    auto error = value.for_each_field([&](std::string_view key, Value& field_value) -> std::optional<std::string> {
      for (std::size_t i = 0; i < field_count; ++i) {
        if (name_of(i) != key) continue;
        if (seen[i]) return fmt::format("duplicate field `{}`", key);
        seen[i] = true;
        return read_field(i, field_value);
      }
      return std::nullopt;  // other keys are ignored
    });
    if (error) return error;
    for (std::size_t i = 0; i < field_count; ++i) {
      if (!seen[i] && !is_optional(i)) return fmt::format("missing field `{}`", name_of(i));
    }
    return std::nullopt;
  }

  if (value.type() == Type::array) {
    std::size_t index = 0;
    auto error = value.for_each_element([&](Value& item) -> std::optional<std::string> {
      std::optional<std::string> e;
      if (index < field_count) e = read_field(index, item);
      ++index;
      return e;
    });
    if (error) return error;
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

void ArgumentReader::parse() {
  std::string_view text = payload_.json_text();
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    state_ = State::not_object;  // no body: a call without arguments
    return;
  }
  auto collect = [&](std::string_view key, Value& value) -> std::optional<std::string> {
    // A key given twice: the later one counts.
    for (auto& [name, existing] : fields_) {
      if (name == key) {
        existing = value;
        return std::nullopt;
      }
    }
    fields_.emplace_back(std::string(key), value);
    return std::nullopt;
  };
  // The usual call: one walk over the object. Anything else goes the long way,
  // which names the fault.
  if (Value::for_each_field_of_document(text, collect)) {
    state_ = State::object;
    return;
  }
  fields_.clear();
  std::size_t end = 0;
  auto document = Value::scan(text, end, parse_error_);
  if (document && text.find_first_not_of(" \t\r\n", end) != std::string_view::npos) {
    document.reset();
    parse_error_ = fmt::format("invalid JSON: trailing characters at offset {}", end);
  }
  if (!document) {
    state_ = State::invalid;
    return;
  }
  if (document->type() != core::json::Type::object) {
    state_ = State::not_object;  // holds no keys at all
    return;
  }
  auto error = document->for_each_field(collect);
  if (error) {
    state_ = State::invalid;
    parse_error_ = *error;
    return;
  }
  state_ = State::object;
}

std::optional<std::string> ArgumentReader::lookup(std::string_view key, bool optional, std::optional<Value>& value) {
  value.reset();
  if (payload_.is_raw()) {
    return wrap(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                 command_, key));
  }
  if (state_ == State::unparsed) parse();
  if (state_ == State::invalid) return wrap(key, parse_error_);
  for (auto& [name, found] : fields_) {
    if (name != key) continue;
    if (optional && found.is_null()) return std::nullopt;
    value = found;
    return std::nullopt;
  }
  if (optional) return std::nullopt;
  return wrap(key, fmt::format("command {} missing required key {}", command_, key));
}

}  // namespace core::args
