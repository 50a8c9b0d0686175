/*
 * Parses a reply once into a shared string that every derived value keeps a pointer to, so each
 * view into it stays valid after copies. Lookups and typed reads report trouble through
 * ADD_FAILURE, which lets the test go on, and answer an empty value.
 */
#include "json_reply/json_reply.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace test_support {

using core::json::Value;

JsonValue JsonValue::parse(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  auto document = core::json::read_document(*shared);
  if (!document) {
    ADD_FAILURE() << "not JSON: " << *shared << ": " << document.error().message();
    // The empty value still holds the text, so later failures on it can print the reply.
    return JsonValue(shared, {});
  }
  return JsonValue(shared, document->root);
}

JsonValue JsonValue::operator[](std::string_view key) const {
  Value found;
  bool seen = false;
  (void)value_.for_each_field([&](std::string_view name, const Value& value) -> core::Result<void> {
    // Every field is visited, so with a duplicate key the last match wins.
    if (name == key) found = value, seen = true;
    return core::ok();
  });
  if (!seen) ADD_FAILURE() << "no key " << key << " in " << *text_;
  return JsonValue(text_, found);
}

// The value's own answer, or a failed test and an empty value.
template <class T>
static T or_fail(std::optional<T> got, const char* wanted, const std::string& text) {
  if (got) return *got;
  ADD_FAILURE() << "not " << wanted << " in " << text;
  // An empty value here is T{}: an empty string, zero or false.
  return T{};
}

std::string JsonValue::string() const { return or_fail(value_.get_string(), "a string", *text_); }
double JsonValue::number() const { return or_fail(value_.get_double(), "a number", *text_); }
std::int64_t JsonValue::integer() const { return or_fail(value_.get_int64(), "an integer", *text_); }
std::uint64_t JsonValue::unsigned_integer() const {
  return or_fail(value_.get_uint64(), "an unsigned integer", *text_);
}
bool JsonValue::boolean() const { return or_fail(value_.get_bool(), "a boolean", *text_); }

}  // namespace test_support
