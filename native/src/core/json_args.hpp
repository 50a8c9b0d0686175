#pragma once
// Reading command arguments from the page's JSON object, with the reader's
// descriptions of faults ("invalid type: string \"a\", expected u32",
// "missing field `upload_id`", ...). Nothing builds a tree: a 10 MiB file
// arrives as an array of ten million numbers and is read straight into bytes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_reader.hpp"

namespace core::args {

using Value = core::json::Value;
// A reader's description of what is wrong with a value.
using ReadError = std::string;

// A non-negative integer of pointer width ("usize" in the reader's texts).
struct Usize {
  std::uint64_t value = 0;
  operator std::uint64_t() const { return value; }
};

// How the value looks to the reader's texts: `string "a"`, `integer `5``,
// `floating point `2.5``, `boolean `true``, `null`, `sequence`, `map`.
std::string describe_unexpected(const Value& value);

ReadError invalid_type(const Value& value, std::string_view expected);

template <class T>
struct ValueReader;  // static std::optional<ReadError> read(Value&, T& out);

template <>
struct ValueReader<std::string> {
  static std::optional<ReadError> read(Value& v, std::string& out);
};
template <>
struct ValueReader<bool> {
  static std::optional<ReadError> read(Value& v, bool& out);
};
template <>
struct ValueReader<std::uint8_t> {
  static std::optional<ReadError> read(Value& v, std::uint8_t& out);
};
template <>
struct ValueReader<std::uint32_t> {
  static std::optional<ReadError> read(Value& v, std::uint32_t& out);
};
template <>
struct ValueReader<std::uint64_t> {
  static std::optional<ReadError> read(Value& v, std::uint64_t& out);
};
template <>
struct ValueReader<Usize> {
  static std::optional<ReadError> read(Value& v, Usize& out);
};
template <>
struct ValueReader<std::vector<std::uint8_t>> {
  static std::optional<ReadError> read(Value& v, std::vector<std::uint8_t>& out);
};
// null, like an absent key, reads as nullopt.
template <class T>
struct ValueReader<std::optional<T>> {
  static std::optional<ReadError> read(Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    T inner{};
    if (auto error = ValueReader<T>::read(v, inner)) return error;
    out = std::move(inner);
    return std::nullopt;
  }
};

template <class T>
std::optional<ReadError> read_value(Value& v, T& out) {
  return ValueReader<T>::read(v, out);
}

// Records are read from an object with their keys, or from an array of their
// fields in order.
template <class T>
struct RecordField {
  std::string_view name;
  std::function<std::optional<ReadError>(Value&, T&)> read;
  // Optional fields may be left out of the object form (never of the array form).
  bool optional = false;
};

template <class T, class M>
RecordField<T> field(std::string_view name, M T::*member) {
  constexpr bool is_optional = requires(M m) {
    m.has_value();
    m.reset();
  };
  return RecordField<T>{name, [member](Value& v, T& out) { return read_value(v, out.*member); }, is_optional};
}

namespace detail {
std::optional<ReadError> read_record_fields(
    Value& value, std::string_view struct_name, std::size_t field_count,
    const std::function<std::string_view(std::size_t)>& name_of, const std::function<bool(std::size_t)>& is_optional,
    const std::function<std::optional<ReadError>(std::size_t, Value&)>& read_field);
}

template <class T>
std::optional<ReadError> read_record(Value& value, std::string_view struct_name,
                                     std::span<const RecordField<T>> fields, T& out) {
  return detail::read_record_fields(
      value, struct_name, fields.size(), [&](std::size_t i) { return fields[i].name; },
      [&](std::size_t i) { return fields[i].optional; },
      [&](std::size_t i, Value& v) { return fields[i].read(v, out); });
}

// The arguments of one call: JSON text or a raw-bytes payload.
class Payload {
public:
  Payload() = default;
  static Payload json(std::string text);
  static Payload raw(std::vector<std::uint8_t> bytes);

  bool is_raw() const { return raw_; }
  const std::string& json_text() const { return text_; }
  std::vector<std::uint8_t>& raw_bytes() { return bytes_; }

private:
  bool raw_ = false;
  std::string text_;
  std::vector<std::uint8_t> bytes_;
};

// Reads the arguments of one command call in table order. Each failure is the
// full argument error "invalid args `{key}` for command `{command}`: {fault}".
class ArgumentReader {
public:
  ArgumentReader(std::string_view command, Payload& payload);
  ArgumentReader(const ArgumentReader&) = delete;
  ArgumentReader& operator=(const ArgumentReader&) = delete;

  template <class T>
  std::optional<std::string> read(std::string_view key, T& out) {
    constexpr bool is_optional = requires(T t) {
      t.has_value();
      t.reset();
    };
    std::optional<Value> value;
    if (auto error = lookup(key, is_optional, value)) return error;
    if (!value) return std::nullopt;  // an optional argument left out
    if (auto fault = read_value(*value, out)) return wrap(key, *fault);
    return std::nullopt;
  }

private:
  std::optional<std::string> lookup(std::string_view key, bool optional, std::optional<Value>& value);
  std::string wrap(std::string_view key, std::string_view fault) const;
  void parse();

  std::string command_;
  Payload& payload_;
  enum class State { unparsed, object, not_object, invalid } state_ = State::unparsed;
  std::vector<std::pair<std::string, Value>> fields_;
  std::string parse_error_;
};

}  // namespace core::args
