/*
 * Feeds command lines to the deep link reader and expects a link only when there are exactly two
 * arguments and the second is an address of a configured scheme.
 */
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DeepLink, TakesOnlyTheProgramPathAndOneLinkOfAConfiguredScheme) {
  const std::vector<std::string> schemes = {"doderizirir"};
  struct row {
    const char *name;
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  // The scheme is compared without regard to case, but the link is returned as it was typed, as
  // the row in capitals shows. The colon has to follow the scheme directly, so one extra letter
  // makes it another scheme.
  const row cases[] = {
      {"one link", {"app", "doderizirir://album/1"}, "doderizirir://album/1"},
      {"scheme in capitals", {"app", "DODERIZIRIR://x"}, "DODERIZIRIR://x"},
      {"scheme without slashes", {"app", "doderizirir:track/1"}, "doderizirir:track/1"},
      {"program path only", {"app"}, std::nullopt},
      {"nothing at all", {}, std::nullopt},
      {"two links", {"app", "doderizirir://a", "doderizirir://b"}, std::nullopt},
      {"a flag before the link", {"app", "--minimised", "doderizirir://a"}, std::nullopt},
      {"another scheme", {"app", "https://example.com/"}, std::nullopt},
      {"a scheme that only starts alike", {"app", "doderizirirx://a"}, std::nullopt},
      {"not a url", {"app", "album/1"}, std::nullopt},
      {"empty after the scheme", {"app", "doderizirir:"}, std::nullopt},
      {"blank inside", {"app", "doderizirir://a b"}, std::nullopt},
  };
  // An empty list is among the rows, so the reader must check the count before it looks at an
  // argument.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::deep_link_from_args(c.args, schemes), c.link);
  }
}

}  // namespace
