#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include "platform/json_depth.hpp"

using nlohmann::json;

namespace {
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}
// A message whose whole text nests `depth` levels: its own object, `args`, then arrays.
std::string message_of_depth(std::size_t depth) {
  return R"({"cmd":"c","args":{"v":)" + nested(depth - 2) + "}}";
}
}  // namespace

TEST(Bridge, RawJsonKeepsItsKeyOrderInRepliesAndEvents) {
  const std::string text = R"([{"id":"p1","title":"t","description":null}])";
  const json raw = shell::raw_json(text);
  EXPECT_EQ(shell::raw_json_text(raw).value(), text);
  EXPECT_EQ(shell::bridge_reply(true, raw), R"({"ok":)" + text + "}");
  EXPECT_EQ(
      shell::event_script("offline://state", shell::raw_json(R"({"kind":"state","playlist":"p"})")),
      R"(window.__shell_event && window.__shell_event({"event":"offline://state","payload":{"kind":"state","playlist":"p"}});)");

  // Ordinary values are written by the JSON library as before, and are never taken for raw text.
  EXPECT_EQ(shell::bridge_reply(false, json("offline-unavailable")), R"({"err":"offline-unavailable"})");
  EXPECT_EQ(shell::bridge_reply(true, json{{"b", 1}, {"a", "\u00e9"}}), R"({"ok":{"a":"\u00e9","b":1}})");
  EXPECT_FALSE(shell::raw_json_text(json::binary({1, 2, 3})).has_value());
  EXPECT_FALSE(shell::raw_json_text(json("x")).has_value());
}

TEST(Bridge, RefusesMessagesTooDeepOrTooLongBeforeParsing) {
  const std::string too_deep = "malformed command message: nested deeper than 64 levels";
  struct {
    const char *name;
    std::string text;
    std::optional<std::string> refusal;  // none: read
  } const cases[] = {
      // depth, counted over the whole message
      {"at the limit", message_of_depth(64), std::nullopt},
      {"one past the limit", message_of_depth(65), too_deep},
      {"sixty thousand levels", message_of_depth(60000), too_deep},
      {"objects count too", R"({"cmd":"c","args":)" + std::string(70, '{') + std::string(70, '}') + "}",
       too_deep},
      // brackets inside strings are text, also after an escaped quote
      {"brackets in a string", R"({"cmd":"c","args":{"v":"\"[[[)" + std::string(100, '[') + R"("}})",
       std::nullopt},
      // length
      {"longer than the cap",
       R"({"cmd":"c","args":{"v":")" + std::string(shell::max_bridge_message, 'x') + R"("}})",
       "malformed command message: longer than 16777216 bytes"},
      // shape
      {"args not an object", R"({"cmd":"c","args":[1]})",
       "malformed command message: `args` is not an object"},
      {"no cmd", R"({"args":{}})", "malformed command message: no `cmd`"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = shell::parse_bridge_message(c.text);
    if (c.refusal) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.refusal);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->cmd, "c");
      EXPECT_TRUE(read->args.contains("v"));
    }
  }
}

TEST(Bridge, WritersRefuseValuesTooDeepToWrite) {
  // Values the writers get come from commands; one built from outside text deeper than a
  // message may be must not reach the recursive writer.
  const json deep = json::parse(nested(100000));
  EXPECT_EQ(shell::bridge_reply(true, deep), R"({"err":"reply nested too deeply"})");
  EXPECT_EQ(shell::event_script("e", deep),
            R"(window.__shell_event && window.__shell_event({"event":"e","payload":null});)");

  const json limit = json::parse(nested(platform::max_json_depth));
  EXPECT_EQ(shell::bridge_reply(true, limit), R"({"ok":)" + nested(platform::max_json_depth) + "}");
  EXPECT_NE(shell::event_script("e", limit).find(nested(platform::max_json_depth)), std::string::npos);
}
