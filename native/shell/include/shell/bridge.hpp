#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// The page's message to the `ipc` handler: {"cmd": <name>, "args": <object>}.
struct bridge_message {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// Reads one message; a missing `args` reads as {}. Fails with a readable text.
[[nodiscard]] std::expected<bridge_message, std::string> parse_bridge_message(std::string_view text);

// A value that stands for JSON text written elsewhere, so that a fixed key order survives
// the trip to the page (the JSON library's objects sort their keys). Replies and event
// payloads write it out verbatim; `text` must be one valid JSON value.
[[nodiscard]] nlohmann::json raw_json(std::string text);
// The text of a `raw_json` value, or none for any other value.
[[nodiscard]] std::optional<std::string_view> raw_json_text(const nlohmann::json &value);

// The reply text: {"ok": value} or {"err": value}, ASCII-only so any engine reads it.
[[nodiscard]] std::string bridge_reply(bool ok, const nlohmann::json &value);

// "Command <name> not found" / "Command <name> not allowed by ACL".
[[nodiscard]] std::string command_not_found(std::string_view name);
[[nodiscard]] std::string command_not_allowed(std::string_view name);

// The script that delivers one event to a page.
[[nodiscard]] std::string event_script(std::string_view event, const nlohmann::json &payload);

}  // namespace shell
