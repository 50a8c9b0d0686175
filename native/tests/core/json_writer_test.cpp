/*
 * Checks core::JsonWriter through a hand-written to_json for a record, and to_json_text and
 * json_quote on plain values. It covers key order, escapes, null for absent or non-finite values,
 * and number formats.
 */
#include "core/json_writer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct Sample {
  std::string name;
  std::optional<std::string> path;
  double rate;
  std::uint32_t count;
  std::vector<std::uint8_t> data;
};

// The order of the field calls here is the order of the keys in the output, as the expected texts
// show.
void to_json(core::JsonWriter& w, const Sample& s) {
  w.begin_object();
  w.field("name", s.name);
  w.field("path", s.path);
  w.field("rate", s.rate);
  w.field("count", s.count);
  w.field("data", s.data);
  w.end_object();
}

TEST(JsonWriterTest, WritesEveryKeyInOrderWithNullForAbsentAndNonFinite) {
  Sample s{"a \"quoted\"\n\x01 name", std::nullopt, std::nan(""), 7, {0, 9, 10, 99, 100, 255}};
  EXPECT_EQ(core::to_json_text(s),
            R"({"name":"a \"quoted\"\n\u0001 name","path":null,"rate":null,"count":7,"data":[0,9,10,99,100,255]})");
  s.path = "/tmp/x";
  s.rate = std::numeric_limits<double>::infinity();
  s.data.clear();
  EXPECT_EQ(core::to_json_text(s),
            R"({"name":"a \"quoted\"\n\u0001 name","path":"/tmp/x","rate":null,"count":7,"data":[]})");
}

// Each double prints as the shortest text that reads back to the same value: 30.0 keeps its ".0",
// 0.1 + 0.2 shows its rounding error, and 1e300 uses the e+ form.
TEST(JsonWriterTest, FloatingPointValuesKeepTheirShortestExactForm) {
  const std::pair<double, std::string_view> cases[] = {{30.0, "30.0"},
                                                       {0.1 + 0.2, "0.30000000000000004"},
                                                       {2700.0 * (1.0 / 90000.0), "0.030000000000000002"},
                                                       {30000.0 / 1001.0, "29.97002997002997"},
                                                       {-1.5, "-1.5"},
                                                       {1e300, "1e+300"}};
  for (auto [value, text] : cases) EXPECT_EQ(core::to_json_text(value), text);
}

// Empty inner vectors stay as [], and json_quote wraps a plain string in quotes with nothing
// escaped.
TEST(JsonWriterTest, NestsArraysOfRecordsAndTexts) {
  std::vector<std::vector<std::string>> nested{{"a"}, {}, {"b", "c"}};
  EXPECT_EQ(core::to_json_text(nested), R"([["a"],[],["b","c"]])");
  EXPECT_EQ(core::json_quote("Command Greet not found"), R"("Command Greet not found")");
}

}  // namespace
