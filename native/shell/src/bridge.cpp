#include "shell/bridge.hpp"

#include <fmt/format.h>

namespace shell {

using nlohmann::json;

std::expected<bridge_message, std::string> parse_bridge_message(std::string_view text) {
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
  bridge_message out{.cmd = cmd->get<std::string>()};
  const auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("malformed command message: `args` is not an object");
    out.args = *args;
  }
  return out;
}

std::string bridge_reply(bool ok, const json &value) {
  json reply = json::object();
  reply[ok ? "ok" : "err"] = value;
  return reply.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}
std::string command_not_allowed(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

std::string event_script(std::string_view event, const json &payload) {
  const json message = {{"event", event}, {"payload", payload}};
  return fmt::format("window.__shell_event && window.__shell_event({});",
                     message.dump(-1, ' ', true, json::error_handler_t::replace));
}

}  // namespace shell
