#include "json_reply/json_reply.hpp"

#include <gtest/gtest.h>

namespace test_support {

using core::json::Type;
using core::json::Value;

JsonValue JsonValue::parse(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  auto document = core::json::read_document(*shared);
  if (!document) {
    ADD_FAILURE() << "not JSON: " << *shared << ": " << document.error().message();
    return JsonValue(shared, {});
  }
  return JsonValue(shared, document->root);
}

bool JsonValue::contains(std::string_view key) const {
  bool seen = false;
  (void)value_.for_each_field([&](std::string_view name, const Value&) -> core::Result<void> {
    seen = seen || name == key;
    return core::ok();
  });
  return seen;
}

JsonValue JsonValue::operator[](std::string_view key) const {
  Value found;
  bool seen = false;
  (void)value_.for_each_field([&](std::string_view name, const Value& value) -> core::Result<void> {
    if (name == key) found = value, seen = true;
    return core::ok();
  });
  if (!seen) ADD_FAILURE() << "no key " << key << " in " << *text_;
  return JsonValue(text_, found);
}

JsonValue JsonValue::operator[](std::size_t index) const {
  auto all = elements();
  if (index < all.size()) return all[index];
  ADD_FAILURE() << "no element " << index << " in " << *text_;
  return missing();
}

std::size_t JsonValue::size() const {
  std::size_t count = 0;
  auto count_one = [&](auto&&...) -> core::Result<void> {
    ++count;
    return core::ok();
  };
  if (type() == Type::array) (void)value_.for_each_element(count_one);
  else if (type() == Type::object) (void)value_.for_each_field(count_one);
  else ADD_FAILURE() << "neither an array nor an object in " << *text_;
  return count;
}

std::vector<JsonValue> JsonValue::elements() const {
  std::vector<JsonValue> all;
  if (type() != Type::array) ADD_FAILURE() << "not an array in " << *text_;
  (void)value_.for_each_element([&](const Value& element) -> core::Result<void> {
    all.push_back(JsonValue(text_, element));
    return core::ok();
  });
  return all;
}

std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> names;
  if (type() != Type::object) ADD_FAILURE() << "not an object in " << *text_;
  (void)value_.for_each_field([&](std::string_view name, const Value&) -> core::Result<void> {
    names.emplace_back(name);
    return core::ok();
  });
  return names;
}

// The value's own answer, or a failed test and `fallback`.
template <class T>
static T or_fail(std::optional<T> got, const char* wanted, const std::string& text, T fallback = {}) {
  if (got) return *got;
  ADD_FAILURE() << "not " << wanted << " in " << text;
  return fallback;
}

std::string JsonValue::string() const { return or_fail(value_.get_string(), "a string", *text_); }
double JsonValue::number() const { return or_fail(value_.get_double(), "a number", *text_); }
std::int64_t JsonValue::integer() const { return or_fail(value_.get_int64(), "an integer", *text_); }
std::uint64_t JsonValue::unsigned_integer() const {
  return or_fail(value_.get_uint64(), "an unsigned integer", *text_);
}
bool JsonValue::boolean() const { return or_fail(value_.get_bool(), "a boolean", *text_); }

}  // namespace test_support
