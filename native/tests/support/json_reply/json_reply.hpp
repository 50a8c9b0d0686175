#pragma once
// Reading a command's reply in a test, through the project's own JSON reader.
// A value keeps the text it views alive, so it may outlive the reply it came
// from. Asking a value for what it does not hold (a missing key, a string
// that is a number) fails the test and answers an empty value.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"

namespace test_support {

class JsonValue {
public:
  // The test fails when `text` is not exactly one JSON document.
  static JsonValue parse(std::string text);

  core::json::Type type() const { return value_.type(); }
  const core::json::Value& value() const { return value_; }
  // The whole document the value belongs to, for failure messages.
  const std::string& document() const { return *text_; }

  bool contains(std::string_view key) const;
  JsonValue operator[](std::string_view key) const;
  JsonValue operator[](std::size_t index) const;
  JsonValue operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }
  JsonValue operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  // The elements of an array, the fields of an object.
  std::size_t size() const;
  std::vector<JsonValue> elements() const;
  std::vector<std::string> keys() const;

  bool is_null() const { return value_.is_null(); }
  std::string string() const;
  double number() const;
  std::int64_t integer() const;
  std::uint64_t unsigned_integer() const;
  bool boolean() const;

private:
  JsonValue(std::shared_ptr<const std::string> text, core::json::Value value)
      : text_(std::move(text)), value_(value) {}
  JsonValue missing() const { return JsonValue(text_, {}); }

  std::shared_ptr<const std::string> text_;
  core::json::Value value_;
};

inline JsonValue parse_json(std::string text) { return JsonValue::parse(std::move(text)); }

}  // namespace test_support
