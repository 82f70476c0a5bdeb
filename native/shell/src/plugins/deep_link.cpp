// Deep links: the link the program was started or last handed with.
#include "plugins/builtin.hpp"

namespace shell::plugins {

using nlohmann::json;

void add_deep_link_commands(command_map &commands) {
  const auto add = adder(commands);
  add("plugin:deep-link|get_current", [](app &a, invocation &inv, const url_scope *) {
    auto link = a.current_deep_link();
    inv.reply.resolve(link ? json(*link) : json(nullptr));
  });
}

}  // namespace shell::plugins
