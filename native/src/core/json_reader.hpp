#pragma once
// A small JSON reader over the text of a call's arguments. Nothing builds a
// tree and nothing is indexed up front: a value is a view of its own text,
// checked and converted only when a command reads it, so a 10 MiB file sent as
// ten million numbers is read in one pass straight into bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::json {

namespace detail {
struct CommaCounts;
}

enum class Type { null, boolean, number, string, array, object };

enum class NumberKind {
  unsigned_integer,  // fits 64 bits without sign
  signed_integer,    // negative, fits 64 bits with sign
  floating,          // has a fraction or an exponent, or is too large for 64 bits
};

// One JSON value inside a larger text; cheap to copy.
class Value {
public:
  Value() = default;

  Type type() const { return type_; }
  std::string_view raw() const { return text_; }

  bool is_null() const { return type_ == Type::null; }
  std::optional<bool> get_bool() const;

  // Numbers; these answer nothing for values of other types.
  std::optional<NumberKind> number_kind() const;
  std::optional<std::uint64_t> get_uint64() const;
  std::optional<std::int64_t> get_int64() const;
  std::optional<double> get_double() const;

  // The unescaped text of a string; nothing for malformed escapes.
  std::optional<std::string> get_string() const;

  // Calls `visit` for each element / field in order until it returns an error
  // text. Malformed JSON inside is reported as "invalid JSON: ...".
  std::optional<std::string> for_each_element(const std::function<std::optional<std::string>(Value&)>& visit) const;
  std::optional<std::string> for_each_field(
      const std::function<std::optional<std::string>(std::string_view key, Value&)>& visit) const;

  // Walks the fields of the object that is the whole of `text` (white space
  // around it allowed), each value's text checked once. False for any other
  // or malformed text, and when `visit` refuses; the caller then scans the
  // text for its fault.
  static bool for_each_field_of_document(
      std::string_view text, const std::function<std::optional<std::string>(std::string_view key, Value&)>& visit);

  // The fast path for byte arrays: an array of integers from 0 to 255, read in
  // one pass. False when the array holds anything else; the caller then walks
  // the elements to describe the fault.
  bool read_small_integers(std::vector<std::uint8_t>& out) const;

  // Parses exactly one value at the start of `text` (after white space);
  // `end` receives the offset just past it. Nothing is checked inside arrays,
  // objects and strings beyond their nesting; readers check what they read.
  static std::optional<Value> scan(std::string_view text, std::size_t& end, std::string& error);

private:
  Value(std::string_view text, Type type) : text_(text), type_(type) {}
  std::optional<std::string> walk_fields(
      const std::function<std::optional<std::string>(std::string_view key, Value&)>& visit,
      std::size_t& closing) const;

  std::string_view text_;
  Type type_ = Type::null;
  // For a long array: its commas, counted while its end was found.
  std::shared_ptr<const detail::CommaCounts> comma_counts_;
};

}  // namespace core::json
