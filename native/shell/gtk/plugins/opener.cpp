// The opener: web addresses go to the user's browser, within the grant's URL scope.
#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/acl.hpp"
#include "shell/args.hpp"

#include "plugins/builtin.hpp"

namespace shell::plugins {

void add_opener_commands(command_map &commands) {
  const auto add = adder(commands);
  add("plugin:opener|open_url", [](app &, invocation &inv, const url_scope *scope) {
    auto url = string_arg(inv.args, "url", inv.command);
    if (!url) return inv.reply.reject(url.error());
    // A missing scope refuses just as a scope that does not match does, so a command granted
    // without addresses opens nothing. The check comes before the launch, which would hand the
    // desktop any scheme it has a handler for.
    if (scope == nullptr || !scope_allows(*scope, *url))
      return inv.reply.reject(fmt::format("Not allowed to open url {}", *url));
    GError *error = nullptr;
    if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
      std::string text = error != nullptr ? error->message : "cannot open the address";
      // The message was copied into `text` above, since freeing the error frees its message too.
      if (error != nullptr) g_error_free(error);
      return inv.reply.reject(text);
    }
    inv.reply.resolve(nullptr);
  });
}

}  // namespace shell::plugins
