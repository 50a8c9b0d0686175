/*
 * Generates 200 identifiers and checks that each has the lower-case, hyphenated version 4 layout
 * and that none repeat.
 */
#include "core/uuid.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

TEST(UuidTest, IsVersionFourLowerCaseHyphenated) {
  // The literal 4 is the version digit, and the 8, 9, a or b marks the variant bits.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = core::uuid_v4();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}
