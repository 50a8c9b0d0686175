// Byte arrays as the uploads send them: plain numbers with any JSON white
// space are read exactly, and every other element is refused with the
// reader's own text for it.

#include <random>

#include <gtest/gtest.h>

#include "core/json_args.hpp"

namespace {

struct Read {
  std::optional<std::string> error;
  std::vector<std::uint8_t> bytes;
  std::string after;  // a key read after the bytes, to show the reader carries on
};

// The array sits at offset 8 of the body.
Read read_bytes(const std::string& value) {
  auto payload = core::args::Payload::json(R"({"data":)" + value + R"(,"after":"yes"})");
  core::args::ArgumentReader reader("bytes", payload);
  Read result;
  if (auto read = reader.read("data", result.bytes); !read) result.error = read.error().message();
  else (void)reader.read("after", result.after);
  return result;
}

const std::string prefix = "invalid args `data` for command `bytes`: ";

TEST(JsonBytesReaderTest, PlainNumbersWithAnyJsonWhiteSpaceAreRead) {
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"[]", {}},
      {"[ \n]", {}},
      {"[0]", {0}},
      {"[0,1,9,10,99,100,199,200,255]", {0, 1, 9, 10, 99, 100, 199, 200, 255}},
      {"[ 7 ,\t8\r\n, 9 ]", {7, 8, 9}},
  };
  for (const auto& [text, bytes] : cases) {
    Read r = read_bytes(text);
    ASSERT_FALSE(r.error) << text << ": " << *r.error;
    EXPECT_EQ(r.bytes, bytes) << text;
    EXPECT_EQ(r.after, "yes") << text;
  }
  // Runs of plain numbers are taken eight bytes a step: white space after a
  // comma must be met at every place of such a step.
  for (const char* space : {" ", "\t", "\r\n", "  \n "}) {
    for (int run = 0; run < 24; ++run) {
      std::string text = "[";
      std::vector<std::uint8_t> bytes;
      for (int i = 0; i < run; ++i) {
        text += std::to_string(i * 37 % 256) + ",";
        bytes.push_back(static_cast<std::uint8_t>(i * 37 % 256));
      }
      text += std::string(space) + "250," + space + "251" + space + "," + space + "7]";
      bytes.insert(bytes.end(), {250, 251, 7});
      Read r = read_bytes(text);
      ASSERT_FALSE(r.error) << text << ": " << *r.error;
      EXPECT_EQ(r.bytes, bytes) << text;
    }
  }
}

TEST(JsonBytesReaderTest, EveryElementThatIsNotAByteIsRefusedWithItsText) {
  const std::pair<const char*, const char*> elements[] = {
      {"256", "invalid value: integer `256`, expected u8"},
      {"999", "invalid value: integer `999`, expected u8"},
      {"1000", "invalid value: integer `1000`, expected u8"},
      {"2555", "invalid value: integer `2555`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"-0", "invalid type: floating point `-0.0`, expected u8"},
      {"1.5", "invalid type: floating point `1.5`, expected u8"},
      {"1.0", "invalid type: floating point `1.0`, expected u8"},
      {"1e2", "invalid type: floating point `100.0`, expected u8"},
      {"2E0", "invalid type: floating point `2.0`, expected u8"},
      {"18446744073709551616", "invalid type: floating point `18446744073709551616.0`, expected u8"},
      {"\"a,b\"", "invalid type: string \"a,b\", expected u8"},
      {"[1]", "invalid type: sequence, expected u8"},
      {"{}", "invalid type: map, expected u8"},
      {"null", "invalid type: null, expected u8"},
      {"true", "invalid type: boolean `true`, expected u8"},
  };
  // First, in the middle, last and alone, with white space around it or none.
  for (const auto& [element, text] : elements) {
    const std::string e = element;
    for (const std::string& list :
         {"[" + e + ",1,2]", "[1, " + e + " ,2]", "[1,2," + e + "]", "[" + e + "]", "[\n" + e + "\n]"}) {
      Read r = read_bytes(list);
      ASSERT_TRUE(r.error) << list;
      EXPECT_EQ(*r.error, prefix + text) << list;
    }
  }
  // A long number as the last thing in the body: nothing is read past it.
  auto payload = core::args::Payload::json(R"({"data":[1,12345678901234567890123]})");
  std::vector<std::uint8_t> ignored;
  EXPECT_EQ(core::args::ArgumentReader("bytes", payload).read("data", ignored).error().message(),
            prefix + "invalid type: floating point `1.2345678901234568e+22`, expected u8");
  const std::pair<const char*, const char*> not_arrays[] = {
      {"\"AQI=\"", "invalid type: string \"AQI=\", expected a sequence"},
      {"7", "invalid type: integer `7`, expected a sequence"},
      {"{\"0\":1}", "invalid type: map, expected a sequence"},
  };
  for (const auto& [value, text] : not_arrays) EXPECT_EQ(read_bytes(value).error, prefix + text) << value;
}

TEST(JsonBytesReaderTest, ABrokenListIsInvalidJsonWithItsOffsetInTheBody) {
  const std::pair<std::string, const char*> cases[] = {
      {"[1 2]", "invalid JSON: expected ',' or ']' at offset 11"},
      {"[1,]", "invalid JSON: expected a value at offset 11"},
      {"[,1]", "invalid JSON: expected a value at offset 9"},
      {"[01]", "invalid JSON: expected ',' or ']' at offset 10"},
      {"[1,-]", "invalid JSON: invalid number at offset 11"},
      {"[1.]", "invalid JSON: invalid number at offset 9"},
      // Found by fuzzing the reader this one replaced: a run of bare commas.
      {"[0,2" + std::string(300, ',') + "25,5]", "invalid JSON: expected a value at offset 13"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(read_bytes(value).error, prefix + text) << value;
}

TEST(JsonBytesReaderTest, LargeArraysComeThroughExactlyAndAFaultAnywhereIsFound) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(300'000);
  std::vector<std::size_t> starts(bytes.size());
  std::string text = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(random());
    if (i) text += random() % 64 == 0 ? " ,\n" : ",";
    starts[i] = text.size();
    text += std::to_string(bytes[i]);
  }
  text += "]";
  Read whole = read_bytes(text);
  ASSERT_FALSE(whole.error) << *whole.error;
  EXPECT_EQ(whole.bytes, bytes);
  EXPECT_EQ(whole.after, "yes");

  for (std::size_t index : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
    std::string broken = text;
    broken.replace(starts[index], std::to_string(bytes[index]).size(), "256");
    EXPECT_EQ(read_bytes(broken).error, prefix + "invalid value: integer `256`, expected u8") << index;
  }
}

}  // namespace
