// App information: version, name, identifier and what this shell supports.
#include "plugins/builtin.hpp"

namespace shell::plugins {

// Registers handlers that answer at once, from the app's context or with a constant, and don't
// look at their arguments. The adder keeps the first registration of a name, so a command already
// in the map under one of these names stays as it is.
void add_app_info_commands(command_map &commands) {
  const auto add = adder(commands);
  add("plugin:app|version",
      [](app &a, invocation &inv, const url_scope *) { inv.reply.resolve(a.ctx().version); });
  add("plugin:app|name",
      [](app &a, invocation &inv, const url_scope *) { inv.reply.resolve(a.ctx().product_name); });
  add("plugin:app|identifier",
      [](app &a, invocation &inv, const url_scope *) { inv.reply.resolve(a.ctx().identifier); });
  add("plugin:app|shell_version",
      [](app &, invocation &inv, const url_scope *) { inv.reply.resolve("1.0.0"); });
  add("plugin:app|bundle_type",
      [](app &, invocation &inv, const url_scope *) { inv.reply.resolve(nullptr); });
  add("plugin:app|supports_multiple_windows",
      [](app &, invocation &inv, const url_scope *) { inv.reply.resolve(true); });
}

}  // namespace shell::plugins
