#pragma once
// The JSON reader behind command arguments. One pass checks the whole text of
// a call (grammar, escapes, UTF-8) and notes where each field of its top-level
// object lies; nothing builds a tree. A value is a view of its own checked
// text, converted only when a command reads it, so a 10 MiB file sent as ten
// million numbers costs that pass and one loop into bytes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace core::json {

enum class Type { null, boolean, number, string, array, object };

enum class NumberKind {
  unsigned_integer,  // fits 64 bits without sign
  signed_integer,    // negative, fits 64 bits with sign
  floating,          // has a fraction or an exponent, is -0, or is too large for 64 bits
};

struct Document;

// One value of a checked JSON text, which must outlive it; cheap to copy.
class Value {
public:
  Value() = default;

  Type type() const { return type_; }

  bool is_null() const { return type_ == Type::null; }
  std::optional<bool> get_bool() const;

  // Numbers; these answer nothing for values of other types.
  std::optional<NumberKind> number_kind() const;
  std::optional<std::uint64_t> get_uint64() const;
  std::optional<std::int64_t> get_int64() const;
  std::optional<double> get_double() const;

  // The unescaped text of a string.
  std::optional<std::string> get_string() const;

  // Calls `visit` for each element / field in order; the first failure ends
  // the walk and is its answer. Nothing for values of other types.
  Result<void> for_each_element(const std::function<Result<void>(const Value&)>& visit) const;
  Result<void> for_each_field(const std::function<Result<void>(std::string_view key, const Value&)>& visit) const;

  // Reads an array whose every element is an integer from 0 to 255 into
  // `out`, in one loop. Otherwise answers the first element that is not one
  // (the array itself for a value of another type), `out` then in any state.
  std::optional<Value> read_bytes(std::vector<std::uint8_t>& out) const;

private:
  friend Result<Document> read_document(std::string_view text);
  Value(std::string_view text, Type type) : text_(text), type_(type) {}
  // The checked value text[begin, end), with `elements` if it is an array.
  static Value checked(std::string_view text, std::size_t begin, std::size_t end, std::size_t elements);

  std::string_view text_;
  Type type_ = Type::null;
  std::size_t elements_ = 0;
};

struct Field {
  std::string_view key;  // as written: with its quotes, escapes not yet read
  Value value;
  bool has_key(std::string_view name) const;
};

struct Document {
  Value root;
  // The root object's fields in the order given; a key given twice is here twice.
  std::vector<Field> fields;
};

// Checks that `text` is exactly one JSON document, white space around it
// allowed. Fails with "invalid JSON: {what} at offset {n}", n counted from the
// start of `text`. Time and memory grow linearly with the text, whatever its shape.
Result<Document> read_document(std::string_view text);

}  // namespace core::json
