// Byte arrays as the uploads send them: plain numbers with any JSON white
// space are read exactly, and everything else keeps the reader's fault texts.

#include <random>

#include <gtest/gtest.h>

#include "core/byte_list.hpp"
#include "core/json_args.hpp"
#include "core/json_reader.hpp"

namespace {

struct Read {
  std::optional<std::string> error;
  std::vector<std::uint8_t> bytes;
  std::string after;  // a key read after the bytes, to show the reader carries on
};

Read read_bytes(const std::string& value) {
  auto payload = core::args::Payload::json(R"({"data":)" + value + R"(,"after":"yes"})");
  core::args::ArgumentReader reader("bytes", payload);
  Read result;
  result.error = reader.read("data", result.bytes);
  if (!result.error) (void)reader.read("after", result.after);
  return result;
}

// Every case runs once with each wide reader this processor has.
class JsonBytesReaderTest : public ::testing::TestWithParam<std::string_view> {
protected:
  void SetUp() override { ASSERT_TRUE(core::json::detail::use_byte_list_reader(GetParam())); }
  void TearDown() override {
    (void)core::json::detail::use_byte_list_reader(core::json::detail::byte_list_readers().front());
  }
};

INSTANTIATE_TEST_SUITE_P(EveryReader, JsonBytesReaderTest,
                         ::testing::ValuesIn(core::json::detail::byte_list_readers()),
                         [](const auto& test) { return std::string(test.param); });

TEST_P(JsonBytesReaderTest, PlainNumbersWithAnyJsonWhiteSpaceAreRead) {
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"[]", {}},
      {"[ \n]", {}},
      {"[0]", {0}},
      {"[0,1,9,10,99,100,255]", {0, 1, 9, 10, 99, 100, 255}},
      {"[ 7 ,\t8\r\n, 9 ]", {7, 8, 9}},
  };
  for (const auto& [text, bytes] : cases) {
    Read r = read_bytes(text);
    ASSERT_FALSE(r.error) << text << ": " << *r.error;
    EXPECT_EQ(r.bytes, bytes) << text;
    EXPECT_EQ(r.after, "yes") << text;
  }
}

TEST_P(JsonBytesReaderTest, AnythingElseKeepsTheReadersFaultTexts) {
  const std::string prefix = "invalid args `data` for command `bytes`: ";
  const std::pair<const char*, const char*> exact[] = {
      {"[1,256]", "invalid value: integer `256`, expected u8"},
      {"[1,1000]", "invalid value: integer `1000`, expected u8"},
      {"[1,-1]", "invalid value: integer `-1`, expected u8"},
      {"[1.5]", "invalid type: floating point `1.5`, expected u8"},
      {"[1,\"a\"]", "invalid type: string \"a\", expected u8"},
      {"[[1]]", "invalid type: sequence, expected u8"},
      {"[1,null]", "invalid type: null, expected u8"},
      {"\"AQI=\"", "invalid type: string \"AQI=\", expected a sequence"},
  };
  for (const auto& [text, fault] : exact) {
    Read r = read_bytes(text);
    ASSERT_TRUE(r.error) << text;
    EXPECT_EQ(*r.error, prefix + fault) << text;
  }
  // A broken list is refused, never taken as the part before the fault.
  for (const char* text : {"[1 2]", "[1,]", "[,1]", "[1,2,3 4,5]"}) {
    Read r = read_bytes(text);
    ASSERT_TRUE(r.error) << text;
    EXPECT_EQ(r.error->rfind(prefix + "invalid JSON", 0), 0u) << *r.error;
  }
  // Found by fuzzing: a long run of bare commas holds more "elements" than
  // room was taken for; it is refused, nothing written out of bounds.
  for (std::string run : {std::string(100, ','), std::string(300, ',')}) {
    Read r = read_bytes("[0,2" + run + "25,5]");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->rfind(prefix + "invalid JSON", 0), 0u) << *r.error;
  }
  // Broken numbers too, whatever the parser calls them.
  for (const char* text : {"[01]", "[1e2]", "[2555]", "[1,[2,]]"}) EXPECT_TRUE(read_bytes(text).error) << text;
}

TEST_P(JsonBytesReaderTest, LargeArraysComeThroughExactly) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(300'000);
  std::string text = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(random());
    if (i) text += random() % 8 == 0 ? " , " : ",";
    text += std::to_string(bytes[i]);
  }
  text += "]";
  Read r = read_bytes(text);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.bytes, bytes);
  EXPECT_EQ(r.after, "yes");
}

TEST_P(JsonBytesReaderTest, FaultsDeepInALongArrayAreFoundWithTheirTexts) {
  // Long runs of plain numbers are read in wide steps; a fault anywhere in one
  // must still be refused, with the same text as in a short array.
  const std::string prefix = "invalid args `data` for command `bytes`: ";
  std::string before, after;
  for (int i = 0; i < 700; ++i) before += std::to_string(i % 256) + ",";
  for (int i = 0; i < 700; ++i) after += "," + std::to_string((i * 7) % 256);
  const std::pair<const char*, const char*> cases[] = {
      {"256", "invalid value: integer `256`, expected u8"},
      {"1000", "invalid value: integer `1000`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"01", nullptr},
      {"00", nullptr},
      {"", nullptr},
      {"2555", nullptr},
  };
  // Shifted a byte at a time, so that each fault falls at every place of a
  // wide step.
  for (int shift = 0; shift < 72; ++shift) {
    std::string pad = shift % 2 ? "10," : "";
    for (int i = 0; i < shift / 2; ++i) pad += "7,";
    for (const auto& [fault, text] : cases) {
      Read r = read_bytes("[" + pad + before + fault + after + "]");
      ASSERT_TRUE(r.error) << fault << " shifted by " << shift;
      if (text) {
        EXPECT_EQ(*r.error, prefix + text) << fault << " shifted by " << shift;
      }
    }
  }
  // And the same runs without a fault come through whole, digit counts mixed.
  Read r = read_bytes("[" + before + "0" + after + "]");
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.bytes.size(), 1401u);
  EXPECT_EQ(r.bytes[255], 255);
  EXPECT_EQ(r.bytes[700], 0);
  EXPECT_EQ(r.bytes[1400], (699 * 7) % 256);
}

TEST_P(JsonBytesReaderTest, ListsLongEnoughToBeSplitComeThroughWholeOrNotAtAll) {
  // Megabytes are cut into pieces read at the same time: every byte must land
  // in its place, and a fault anywhere, the first and last element included,
  // must still be found with its text.
  std::mt19937 random(11);
  std::vector<std::uint8_t> bytes(1'200'000);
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
  // Read by the fast path itself, not only by the element walk behind it.
  std::size_t end = 0;
  std::string error;
  auto value = core::json::Value::scan(text, end, error);
  std::vector<std::uint8_t> fast;
  ASSERT_TRUE(value && value->read_small_integers(fast));
  EXPECT_EQ(fast, bytes);
  // The scan above counted the commas on its way to the end; read without
  // those counts, the list must come out the same.
  const std::string_view inner(text.data() + 1, text.size() - 2);
  std::vector<std::uint8_t> uncounted;
  ASSERT_TRUE(core::json::detail::read_byte_list(inner, uncounted));
  EXPECT_EQ(uncounted, bytes);

  const std::string prefix = "invalid args `data` for command `bytes`: ";
  const std::pair<const char*, const char*> faults[] = {
      {"256", "invalid value: integer `256`, expected u8"},
      {"[3]", "invalid type: sequence, expected u8"},
      {"\"x\"", "invalid type: string \"x\", expected u8"},
      {"1,", nullptr},  // an empty element after it, or a trailing comma
      {"01", nullptr},
  };
  for (double at : {0.0, 0.2501, 1.0}) {
    std::size_t index = std::min(bytes.size() - 1, static_cast<std::size_t>(at * static_cast<double>(bytes.size())));
    std::size_t length = std::to_string(bytes[index]).size();
    for (const auto& [fault, fault_text] : faults) {
      std::string broken = text;
      broken.replace(starts[index], length, fault);
      Read r = read_bytes(broken);
      ASSERT_TRUE(r.error) << fault << " at " << index;
      if (fault_text) {
        EXPECT_EQ(*r.error, prefix + fault_text) << fault << " at " << index;
      }
      std::vector<std::uint8_t> ignored;
      EXPECT_FALSE(core::json::detail::read_byte_list(std::string_view(broken).substr(1, broken.size() - 2), ignored))
          << fault << " at " << index << ", read without counts";
    }
  }
}

}  // namespace
