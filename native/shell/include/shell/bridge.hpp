#pragma once

#include <cstddef>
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

// The largest message a page may send. The parsed tree takes several times the text's size,
// so the cap bounds what one message can cost; the largest real messages (a whole saved
// queue, a download request for a long playlist) stay well under a few megabytes.
inline constexpr std::size_t max_bridge_message = 16 * 1024 * 1024;

// Reads one message; a missing `args` reads as {}. Refuses a text longer than
// `max_bridge_message` and nesting deeper than `platform::max_json_depth` levels (the
// message's own object counts as one), before parsing. Fails with a readable text.
[[nodiscard]] std::expected<bridge_message, std::string> parse_bridge_message(std::string_view text);

// A value that stands for JSON text written elsewhere, so that a fixed key order survives
// the trip to the page (the JSON library's objects sort their keys). Replies and event
// payloads write it out verbatim; `text` must be one valid JSON value.
[[nodiscard]] nlohmann::json raw_json(std::string text);
// The text of a `raw_json` value, or none for any other value.
[[nodiscard]] std::optional<std::string_view> raw_json_text(const nlohmann::json &value);

// The reply text: {"ok": value} or {"err": value}, ASCII-only so any engine reads it. Values
// come from commands and are read without recursion first: one nested deeper than
// `platform::max_json_depth` levels is answered as the failure "reply nested too deeply".
[[nodiscard]] std::string bridge_reply(bool ok, const nlohmann::json &value);

// "Command <name> not found" / "Command <name> not allowed by ACL".
[[nodiscard]] std::string command_not_found(std::string_view name);
[[nodiscard]] std::string command_not_allowed(std::string_view name);

// The script that delivers one event to a page. A payload nested deeper than
// `platform::max_json_depth` levels is logged and delivered as null.
[[nodiscard]] std::string event_script(std::string_view event, const nlohmann::json &payload);

}  // namespace shell
