/*
 * Turns JSON values into typed command arguments, with a fault text for each kind of mismatch.
 * Every ValueReader checks the value's type and range, and on failure builds the reader's text
 * from describe_unexpected. read_record_fields reads a record from an object by key or from an
 * array by position, through callbacks for names, optionality and field reads. ArgumentReader
 * parses the payload's JSON once, on first use. It then looks up each key and wraps any fault with
 * the key and command name.
 */
#include "core/json_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/text.hpp"

namespace core::args {
namespace {

using core::json::NumberKind;
using core::json::Type;

// Reads an unsigned integer no larger than `max`, with the reader's texts.
Result<void> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  // get_uint64 gives nothing for negative or fractional numbers and for non-numbers, so those fall
  // through to the checks below.
  if (auto n = v.get_uint64()) {
    // For example, 300 read as u8 fails with "invalid value: integer `300`, expected u8".
    if (*n > max) return Error(fmt::format("invalid value: integer `{}`, expected {}", *n, expected));
    out = *n;
    return ok();
  }
  // number_kind gives signed_integer only when the text starts with '-' and fits an int64, so
  // get_int64 has a value here; -3 read as u32 gives "invalid value: integer `-3`, expected u32".
  if (v.number_kind() == NumberKind::signed_integer)
    return Error(fmt::format("invalid value: integer `{}`, expected {}", *v.get_int64(), expected));
  // Floats, integers beyond both 64-bit ranges, and non-numbers get the "invalid type" text
  // instead.
  return invalid_type(v, expected);
}

}  // namespace

std::string describe_unexpected(const Value& value) {
  switch (value.type()) {
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", *value.get_bool());
    case Type::string: return "string " + debug_quote(*value.get_string());
    case Type::number: {
      auto kind = value.number_kind();
      if (kind == NumberKind::unsigned_integer) return fmt::format("integer `{}`", *value.get_uint64());
      if (kind == NumberKind::signed_integer) return fmt::format("integer `{}`", *value.get_int64());
      // get_double yields zero for a number too small to represent; value_or only covers an empty
      // result.
      return fmt::format("floating point `{}`", core::float_text(value.get_double().value_or(0.0)));
    }
  }
  // Reached only for a type value that none of the cases name.
  return "invalid JSON";
}

Error invalid_type(const Value& value, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected));
}

Result<void> ValueReader<std::string>::read(const Value& v, std::string& out) {
  auto s = v.get_string();
  if (!s) return invalid_type(v, "a string");
  out = std::move(*s);
  return ok();
}

Result<void> ValueReader<bool>::read(const Value& v, bool& out) {
  auto b = v.get_bool();
  if (!b) return invalid_type(v, "a boolean");
  out = *b;
  return ok();
}

Result<void> ValueReader<std::uint8_t>::read(const Value& v, std::uint8_t& out) {
  std::uint64_t n = 0;
  if (auto read = read_unsigned(v, 255, "u8", n); !read) return read;
  out = static_cast<std::uint8_t>(n);
  return ok();
}

Result<void> ValueReader<std::uint32_t>::read(const Value& v, std::uint32_t& out) {
  std::uint64_t n = 0;
  if (auto read = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32", n); !read) return read;
  out = static_cast<std::uint32_t>(n);
  return ok();
}

Result<void> ValueReader<std::uint64_t>::read(const Value& v, std::uint64_t& out) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64", out);
}

Result<void> ValueReader<Usize>::read(const Value& v, Usize& out) {
  // The full u64 range is accepted whatever the platform's pointer width.
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "usize", out.value);
}

Result<void> ValueReader<std::vector<std::uint8_t>>::read(const Value& v, std::vector<std::uint8_t>& out) {
  if (v.type() != Type::array) return invalid_type(v, "a sequence");
  // read_bytes returns nothing when every element was a byte, else the first element it could not
  // take as one.
  auto stop = v.read_bytes(out);
  if (!stop) return ok();
  // The element the byte loop stopped at is not a byte; its own text says why.
  std::uint8_t byte = 0;
  return ValueReader<std::uint8_t>::read(*stop, byte);
}

namespace detail {

Result<void> read_record_fields(const Value& value, std::string_view struct_name, std::size_t field_count,
                                const std::function<std::string_view(std::size_t)>& name_of,
                                const std::function<bool(std::size_t)>& is_optional,
                                const std::function<Result<void>(std::size_t, const Value&)>& read_field) {
  if (value.type() == Type::object) {
    // One flag per field: duplicates are caught, and missing fields are found after the walk.
    std::vector<bool> seen(field_count, false);
    auto read = value.for_each_field([&](std::string_view key, const Value& field_value) -> Result<void> {
      for (std::size_t i = 0; i < field_count; ++i) {
        if (name_of(i) != key) continue;
        // A repeated key fails before its value is read a second time.
        if (seen[i]) return Error(fmt::format("duplicate field `{}`", key));
        seen[i] = true;
        return read_field(i, field_value);
      }
      return ok();  // other keys are ignored
    });
    if (!read) return read;
    for (std::size_t i = 0; i < field_count; ++i) {
      // For example, an object lacking a required `upload_id` gives "missing field `upload_id`".
      if (!seen[i] && !is_optional(i)) return Error(fmt::format("missing field `{}`", name_of(i)));
    }
    return ok();
  }

  if (value.type() == Type::array) {
    std::size_t index = 0;
    auto read = value.for_each_element(
        [&](const Value& item) -> Result<void> { return index++ < field_count ? read_field(index - 1, item) : ok(); });
    if (!read) return read;
    // The array form must supply every field, optional ones included: two elements for a
    // three-field struct S give "invalid length 2, expected struct S with 3 elements".
    if (index < field_count)
      return Error(
          fmt::format("invalid length {}, expected struct {} with {} elements", index, struct_name, field_count));
    if (index > field_count) return Error(fmt::format("invalid length {}, expected fewer elements in array", index));
    return ok();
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

// The payload is held by reference and must outlive the reader.
ArgumentReader::ArgumentReader(std::string_view command, Payload& payload) : command_(command), payload_(payload) {}

Error ArgumentReader::wrap(std::string_view key, std::string_view fault) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, fault));
}

const Result<json::Document>& ArgumentReader::document() {
  // The parse result, error included, is cached, so every later key reports the same parse fault.
  if (!document_) {
    const std::string& text = payload_.json_text();
    // No body at all: a call without arguments.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) document_.emplace(json::Document{});
    else document_.emplace(json::read_document(text));
  }
  return *document_;
}

Result<void> ArgumentReader::check_text() {
  if (payload_.is_raw()) return ok();
  // No key is involved, so the wrapped fault shows an empty key.
  if (const auto& read = document(); !read) return wrap("", read.error().message());
  return ok();
}

Result<const Value*> ArgumentReader::find(std::string_view key, bool optional) {
  // A bytes payload has no keys, so every lookup fails, optional or not.
  if (payload_.is_raw()) {
    return wrap(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                 command_, key));
  }
  const auto& read = document();
  if (!read) return wrap(key, read.error().message());
  // A key given twice: the later one counts.
  const auto& fields = read->fields;
  // Searching from the back makes the last occurrence of a repeated key win.
  auto found = std::find_if(fields.rbegin(), fields.rend(), [&](const json::Field& f) { return f.has_key(key); });
  if (found != fields.rend()) {
    // An explicit null counts as left out for an optional argument, but is passed on to the reader
    // for a required one.
    if (optional && found->value.is_null()) return nullptr;
    return &found->value;
  }
  if (optional) return nullptr;
  return wrap(key, fmt::format("command {} missing required key {}", command_, key));
}

}  // namespace core::args
