#include <gtest/gtest.h>

#include "shell/bridge.hpp"

using nlohmann::json;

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
  EXPECT_FALSE(shell::raw_json_text(json::binary({1, 2, 3})).has_value());
  EXPECT_FALSE(shell::raw_json_text(json("x")).has_value());
}
