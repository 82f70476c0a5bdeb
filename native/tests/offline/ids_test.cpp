/*
 * Checks valid_id at the edges of its rule, on length and on characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "offline/ids.hpp"

TEST(ValidId, AcceptsOnlyTheIdAlphabetUpTo128) {
  struct {
    const char *name;
    // A std::string and not a pointer, so the NUL case keeps its 3 characters instead of shrinking
    // to a valid "a".
    std::string id;
    bool ok;
  } const cases[] = {
      {"plain", "abc-DEF_123", true},
      {"one char", "a", true},
      {"128 chars", std::string(128, 'x'), true},
      {"empty", "", false},
      {"129 chars", std::string(129, 'x'), false},
      {"dot dot", "..", false},
      {"slash", "a/b", false},
      {"backslash", "a\\b", false},
      {"space", "a b", false},
      {"nul", std::string("a\0b", 3), false},
      {"non-ascii", "\xd8\xa2", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::offline::valid_id(c.id), c.ok);
  }
}
