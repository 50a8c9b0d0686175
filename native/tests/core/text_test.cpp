#include "core/text.hpp"

#include <gtest/gtest.h>

TEST(TextTest, ReplacesInvalidUtf8WithReplacementCharacter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},               // truncated sequence: one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (auto [in, out] : cases) {
    EXPECT_EQ(core::utf8_lossy(in), out);
    EXPECT_EQ(core::is_valid_utf8(in), in == out);
  }
}
