/*
 * Checks that core::base64_encode and core::base64_decode round-trip bytes in the padded standard
 * alphabet, and that decoding refuses any text that is not the one canonical encoding, naming the
 * fault in its error message.
 */
#include "core/base64.hpp"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The lengths zero to six give every padding outcome: one byte left over gives two "=", two bytes
// give one, and a multiple of three gives none. The last case holds a zero byte, so its view is
// built with an explicit length of 3.
TEST(Base64Test, EncodesWithPaddingAndDecodesBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xff\xfe\x00", 3), "//4A"},
  };
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(core::base64_encode(bytes_of(plain)), encoded);
    auto decoded = core::base64_decode(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded;
    EXPECT_EQ(decoded.value(), bytes_of(plain));
  }
}

// Sizes 0 to 299 with a fixed seed pass through every remainder mod 3 many times, and the encoded
// text must hold no line break or space.
TEST(Base64Test, RandomBytesRoundTrip) {
  std::mt19937 random(7);
  for (std::size_t size = 0; size < 300; ++size) {
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    auto text = core::base64_encode(data);
    EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos);
    auto back = core::base64_decode(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), data);
  }
}

// Each pair is an input and a substring its error must contain. "Zm9v\n" is reported as a length
// fault even though it also holds a character outside the alphabet. "Zh==" fails because its last
// character leaves non-zero bits that an encoder would have left as zero.
TEST(Base64Test, RefusesEveryNonCanonicalForm) {
  const std::pair<std::string_view, std::string_view> faults[] = {
      {"Zm9", "length"},     // not a multiple of four
      {"Zg", "length"},      // padding missing
      {"Zg=", "length"},     // padding short
      {"Zm9v\n", "length"},  // line break
      {"Zm9vYmFy\r\n", "length"},
      {"Zm 9", "' '"},  // white space
      {"Zm-v", "'-'"},  // URL-safe alphabet
      {"Zm_v", "'_'"},
      {"Zm9v====", "padding"},  // padding without data
      {"Zg=A", "padding"},      // padding inside
      {"=Zm9", "padding"},
      {"Zh==", "spare bits"},  // non-zero spare bits
      {"Zm9=", "spare bits"},
      {"Zm\x80v", "0x80"},  // outside ASCII
  };
  for (auto [text, fault] : faults) {
    auto decoded = core::base64_decode(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_THAT(decoded.error().message(), testing::HasSubstr(fault)) << text;
  }
}

}  // namespace
