#pragma once

#include <expected>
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

// The reply text: {"ok": value} or {"err": value}, ASCII-only so any engine reads it.
[[nodiscard]] std::string bridge_reply(bool ok, const nlohmann::json &value);

// "Command <name> not found" / "Command <name> not allowed by ACL".
[[nodiscard]] std::string command_not_found(std::string_view name);
[[nodiscard]] std::string command_not_allowed(std::string_view name);

// The script that delivers one event to a page.
[[nodiscard]] std::string event_script(std::string_view event, const nlohmann::json &payload);

}  // namespace shell
