#pragma once
// Reading a command's reply in a test, through the project's own JSON reader.
// A value keeps the text it views alive, so it may outlive the reply it came
// from. Asking a value for what it does not hold (a missing key, a string
// that is a number) fails the test and answers an empty value.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"

namespace test_support {

class JsonValue {
public:
  // The test fails when `text` is not exactly one JSON document.
  static JsonValue parse(std::string text);

  // The value of the object's field `key`.
  JsonValue operator[](std::string_view key) const;

  bool is_null() const { return value_.is_null(); }
  std::string string() const;
  double number() const;
  std::int64_t integer() const;
  std::uint64_t unsigned_integer() const;
  bool boolean() const;

private:
  JsonValue(std::shared_ptr<const std::string> text, core::json::Value value) : text_(std::move(text)), value_(value) {}

  std::shared_ptr<const std::string> text_;
  core::json::Value value_;
};

inline JsonValue parse_json(std::string text) { return JsonValue::parse(std::move(text)); }

}  // namespace test_support
