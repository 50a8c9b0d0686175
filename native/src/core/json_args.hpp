#pragma once
// Reading command arguments from the page's JSON object, with the reader's
// descriptions of faults ("invalid type: string \"a\", expected u32",
// "missing field `upload_id`", ...).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json_reader.hpp"

namespace core::args {

using Value = core::json::Value;

// A non-negative integer of pointer width ("usize" in the reader's texts).
struct Usize {
  // Implicit, so that native callers pass a plain count.
  constexpr Usize(std::uint64_t v = 0) noexcept : value(v) {}
  std::uint64_t value;
  operator std::uint64_t() const { return value; }
};

// How the value looks to the reader's texts: `string "a"`, `integer `5``,
// `floating point `2.5``, `boolean `true``, `null`, `sequence`, `map`.
std::string describe_unexpected(const Value& value);

// "invalid type: {value}, expected {expected}".
Error invalid_type(const Value& value, std::string_view expected);

// Each reader fails with the reader's description of what is wrong with the value.
template <class T>
struct ValueReader;  // static Result<void> read(const Value&, T& out);

template <>
struct ValueReader<std::string> {
  static Result<void> read(const Value& v, std::string& out);
};
template <>
struct ValueReader<bool> {
  static Result<void> read(const Value& v, bool& out);
};
template <>
struct ValueReader<std::uint8_t> {
  static Result<void> read(const Value& v, std::uint8_t& out);
};
template <>
struct ValueReader<std::uint32_t> {
  static Result<void> read(const Value& v, std::uint32_t& out);
};
template <>
struct ValueReader<std::uint64_t> {
  static Result<void> read(const Value& v, std::uint64_t& out);
};
template <>
struct ValueReader<Usize> {
  static Result<void> read(const Value& v, Usize& out);
};
template <>
struct ValueReader<std::vector<std::uint8_t>> {
  static Result<void> read(const Value& v, std::vector<std::uint8_t>& out);
};
// null, like an absent key, reads as nullopt.
template <class T>
struct ValueReader<std::optional<T>> {
  static Result<void> read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return ok();
    }
    T inner{};
    if (auto read = ValueReader<T>::read(v, inner); !read) return read;
    out = std::move(inner);
    return ok();
  }
};

template <class T>
Result<void> read_value(const Value& v, T& out) {
  return ValueReader<T>::read(v, out);
}

// Records are read from an object with their keys, or from an array of their
// fields in order.
template <class T>
struct RecordField {
  std::string_view name;
  std::function<Result<void>(const Value&, T&)> read;
  // Optional fields may be left out of the object form (never of the array form).
  bool optional = false;
};

template <class T, class M>
RecordField<T> field(std::string_view name, M T::*member) {
  constexpr bool is_optional = requires(M m) {
    m.has_value();
    m.reset();
  };
  return RecordField<T>{name, [member](const Value& v, T& out) { return read_value(v, out.*member); }, is_optional};
}

namespace detail {
Result<void> read_record_fields(const Value& value, std::string_view struct_name, std::size_t field_count,
                                const std::function<std::string_view(std::size_t)>& name_of,
                                const std::function<bool(std::size_t)>& is_optional,
                                const std::function<Result<void>(std::size_t, const Value&)>& read_field);
}

template <class T>
Result<void> read_record(const Value& value, std::string_view struct_name, std::span<const RecordField<T>> fields,
                         T& out) {
  return detail::read_record_fields(
      value, struct_name, fields.size(), [&](std::size_t i) { return fields[i].name; },
      [&](std::size_t i) { return fields[i].optional; },
      [&](std::size_t i, const Value& v) { return fields[i].read(v, out); });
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

// Reads the arguments of one command call in table order. The JSON text is
// checked whole on first use; a text of white space only is a call without
// arguments. Each failure is the full argument error
// "invalid args `{key}` for command `{command}`: {fault}".
class ArgumentReader {
public:
  ArgumentReader(std::string_view command, Payload& payload);
  ArgumentReader(const ArgumentReader&) = delete;
  ArgumentReader& operator=(const ArgumentReader&) = delete;

  template <class T>
  Result<void> read(std::string_view key, T& out) {
    constexpr bool is_optional = requires(T t) {
      t.has_value();
      t.reset();
    };
    auto found = find(key, is_optional);
    if (!found) return std::move(found).error();
    if (!*found) return ok();  // an optional argument left out
    if (auto read = read_value(**found, out); !read) return wrap(key, read.error().message());
    return ok();
  }

  // For a command that reads no key: a JSON text must still be one well-formed
  // document (the fault is reported for an empty key).
  Result<void> check_text();

private:
  // The value of `key`; nullptr for an optional one left out or null.
  Result<const Value*> find(std::string_view key, bool optional);
  const Result<json::Document>& document();
  Error wrap(std::string_view key, std::string_view fault) const;

  std::string command_;
  Payload& payload_;
  std::optional<Result<json::Document>> document_;
};

}  // namespace core::args
