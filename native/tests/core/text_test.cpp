/*
 * Tests core::utf8_lossy and core::is_valid_utf8 against one table of byte strings. It also tests
 * core::debug_quote and core::debug_list, which wrap text in double quotes and escape quotes,
 * backslashes, control characters and invisible characters.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

TEST(TextTest, ReplacesInvalidUtf8WithReplacementCharacter) {
  // A truncated sequence collapses to a single replacement, while the encoded surrogate is
  // rejected byte by byte and so yields three.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},                              // truncated sequence: one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (auto [in, out] : cases) {
    EXPECT_EQ(core::utf8_lossy(in), out);
    // Valid input is exactly the input that utf8_lossy leaves unchanged, so one table checks both
    // functions.
    EXPECT_EQ(core::is_valid_utf8(in), in == out);
  }
}

TEST(DebugQuoteTest, EscapesQuotesControlsAndInvisibleCharacters) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"plain -f v4l2", R"("plain -f v4l2")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"tab\there\nline\rback", R"("tab\there\nline\rback")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"next\xc2\x85"
       "line",
       R"("next\u{85}line")"},                      // C1: NEL
      {"\xc2\x9f\xc2\xa0", "\"\\u{9f}\xc2\xa0\""},  // the last C1; no-break space stays
      {"soft\xc2\xad"
       "hyphen",
       R"("soft\u{ad}hyphen")"},
      {"zero\xe2\x80\x8bwidth", R"("zero\u{200b}width")"},
      {"\xe2\x80\x8e\xe2\x80\xae", R"("\u{200e}\u{202e}")"},  // direction marks and overrides
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u{2028}\u{2029}")"},  // line and paragraph separators
      {"\xef\xbb\xbf"
       "bom",
       R"("\u{feff}bom")"},
      {"\xf3\xa0\x80\x81"
       "tag",
       R"("\u{e0001}tag")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"raw\xff", "\"raw\xff\""},  // not UTF-8: shown as given
  };
  // Escapes use the braced hex form with no leading zeros. Printable non-ASCII characters, such as
  // the no-break space, pass through unescaped.
  for (const auto& [in, out] : cases) EXPECT_EQ(core::debug_quote(in), out) << out;
}

TEST(DebugQuoteTest, ListsQuoteEachText) {
  EXPECT_EQ(core::debug_list({"-f", "v4l2", "a \"b\" \\c", "tab\there"}),
            R"(["-f", "v4l2", "a \"b\" \\c", "tab\there"])");
  // An empty list still yields the brackets.
  EXPECT_EQ(core::debug_list({}), "[]");
}
