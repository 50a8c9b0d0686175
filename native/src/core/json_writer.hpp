#pragma once
// A small, fast JSON writer for command results. Records write themselves
// through `to_json(JsonWriter&, const Record&)` overloads found by lookup.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class JsonWriter {
public:
  JsonWriter() { out_.reserve(64); }

  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // A value that is not finite is written as null.
  void number(double value);
  void string(std::string_view value);
  // Bytes as an array of numbers from 0 to 255.
  void bytes(std::span<const std::uint8_t> value);

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  // Writes `"name":` and then the value through to_json.
  template <class T>
  void field(std::string_view name, const T& value);

  const std::string& text() const& { return out_; }
  std::string text() && { return std::move(out_); }

private:
  void separate();

  std::string out_;
  // One entry per open container: true once it holds an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

inline void to_json(JsonWriter& w, bool v) { w.boolean(v); }
inline void to_json(JsonWriter& w, std::uint8_t v) { w.number(std::uint64_t{v}); }
inline void to_json(JsonWriter& w, std::uint32_t v) { w.number(std::uint64_t{v}); }
inline void to_json(JsonWriter& w, std::uint64_t v) { w.number(v); }
inline void to_json(JsonWriter& w, std::int64_t v) { w.number(v); }
inline void to_json(JsonWriter& w, float v) { w.number(static_cast<double>(v)); }
inline void to_json(JsonWriter& w, double v) { w.number(v); }
inline void to_json(JsonWriter& w, const std::string& v) { w.string(v); }
inline void to_json(JsonWriter& w, std::string_view v) { w.string(v); }
inline void to_json(JsonWriter& w, const char* v) { w.string(v); }
inline void to_json(JsonWriter& w, const std::vector<std::uint8_t>& v) { w.bytes(v); }

template <class T>
void to_json(JsonWriter& w, const std::optional<T>& v) {
  if (v) to_json(w, *v);
  else w.null();
}

template <class T>
void to_json(JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) to_json(w, item);
  w.end_array();
}

template <class T>
void JsonWriter::field(std::string_view name, const T& value) {
  key(name);
  to_json(*this, value);
}

template <class T>
std::string to_json_text(const T& value) {
  JsonWriter w;
  to_json(w, value);
  return std::move(w).text();
}

// A JSON string literal for the text, as a rejection carries its error text.
std::string json_quote(std::string_view text);

}  // namespace core
