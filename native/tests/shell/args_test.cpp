/*
 * Fixes the exact wording of argument errors, which a wrong type and a missing key each phrase
 * differently, and of the short descriptions of JSON values used inside them.
 */
#include <gtest/gtest.h>

#include "shell/args.hpp"

using nlohmann::json;

TEST(CommandArgs, RejectionTextsNameKeyCommandAndMismatch) {
  const json args = {{"playing", "yes"}, {"name", "settings"}};
  EXPECT_EQ(shell::bool_arg(args, "playing", "tray_set_playing").error(),
            "invalid args `playing` for command `tray_set_playing`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(shell::string_arg(args, "id", "offline_pause").error(),
            "invalid args `id` for command `offline_pause`: command offline_pause missing required key id");
  EXPECT_EQ(shell::string_arg(args, "name", "state_load").value(), "settings");
  // Arguments that are not an object at all are reported like an object without the key, instead
  // of throwing.
  EXPECT_EQ(shell::string_arg(json::array(), "name", "state_load").error(),
            "invalid args `name` for command `state_load`: command state_load missing required key name");
}

TEST(CommandArgs, DescribesWhatWasFound) {
  struct {
    json value;
    const char *text;
  } const cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {-1, "integer `-1`"},
      {12.5, "floating point `12.5`"},
      {"a\"b", "string \"a\\\"b\""},
      {json::object(), "map"},
      {json::array(), "sequence"},
  };
  // The expected string text keeps its JSON escaping: a value of `a"b` is described with a
  // backslash before the inner quote.
  for (const auto &c : cases) EXPECT_EQ(shell::describe_json(c.value), c.text);
}
