/*
 * Translates between the page's JSON messages and the shell. Incoming text is checked for size and
 * depth before it is parsed into a command name and arguments. Outgoing replies and events are
 * depth-checked, then written as JSON text, with a way to pass on text that is already JSON.
 * Values nested too deeply are replaced by an error or null instead of being written.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "platform/json_depth.hpp"
#include "shell/log.hpp"

namespace shell {

using nlohmann::json;

std::expected<bridge_message, std::string> parse_bridge_message(std::string_view text) {
  if (text.size() > max_bridge_message)
    return std::unexpected(
        fmt::format("malformed command message: longer than {} bytes", max_bridge_message));
  // Parsing is iterative, but copies and writers of the value recurse once per level.
  if (!platform::json_depth_within(text))
    return std::unexpected(
        fmt::format("malformed command message: nested deeper than {} levels", platform::max_json_depth));
  json message;
  try {
    message = json::parse(text);
  } catch (const json::exception &e) {
    return std::unexpected(fmt::format("malformed command message: {}", e.what()));
  }
  if (!message.is_object()) return std::unexpected("malformed command message: not an object");
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string())
    return std::unexpected("malformed command message: no `cmd`");
  // The name is moved out of `message`, leaving an empty string behind; `args` is a separate
  // member and stays intact for the lookup below.
  bridge_message out{.cmd = std::move(cmd->get_ref<std::string &>())};
  const auto args = message.find("args");
  // Absent and null `args` mean the same: out.args keeps its default.
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("malformed command message: `args` is not an object");
    out.args = std::move(*args);
  }
  return out;
}

namespace {
// Subtype that marks a binary value as JSON text of our own rather than bytes.
constexpr std::uint8_t raw_json_subtype = 0x4a;

std::string dump(const json &value) {
  if (const auto raw = raw_json_text(value)) return std::string(*raw);
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// Whether `value` nests no more than `limit` arrays and objects, walked without recursion,
// so that the recursive writer is only ever handed a value it can write.
bool depth_within(const json &value, std::size_t limit) {
  // The root counts as level 1 and only arrays and objects count: with a limit of 1, [5] passes
  // and [[]] fails, as its inner array is at level 2.
  std::vector<std::pair<const json *, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > limit) return false;
    for (const auto &child : *node) pending.emplace_back(&child, depth + 1);
  }
  return true;
}
}  // namespace

// Wraps finished JSON text so that dump copies it out verbatim. The text is not checked here, so
// it must be valid JSON. Only a value handed to dump directly is recognised; one placed inside an
// array or object is written as ordinary binary.
json raw_json(std::string text) {
  return json::binary(json::binary_t::container_type(text.begin(), text.end()), raw_json_subtype);
}

// The view points into `value` and must not outlive it.
std::optional<std::string_view> raw_json_text(const json &value) {
  if (!value.is_binary()) return std::nullopt;
  const auto &bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != raw_json_subtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// For example, true with 5 gives {"ok":5}. A value that is too deep gives an "err" reply even when
// `ok` is true.
std::string bridge_reply(bool ok, const json &value) {
  if (!depth_within(value, platform::max_json_depth)) return R"({"err":"reply nested too deeply"})";
  return fmt::format("{{\"{}\":{}}}", ok ? "ok" : "err", dump(value));
}

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}
std::string command_not_allowed(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

// The script does nothing on a page that has not defined the receiver. The event name goes through
// dump as well, so quotes in it cannot end the string early.
std::string event_script(std::string_view event, const json &payload) {
  const bool writable = depth_within(payload, platform::max_json_depth);
  if (!writable)
    log(log_level::warn, "shell", fmt::format("event {} dropped its payload: nested too deeply", event));
  const std::string message = fmt::format("{{\"event\":{},\"payload\":{}}}", dump(json(event)),
                                          writable ? dump(payload) : std::string("null"));
  return fmt::format("window.__shell_event && window.__shell_event({});", message);
}

}  // namespace shell
