// Objects the page holds by id (an offered update), released on the page's word.
#include <cstdint>

#include "plugins/builtin.hpp"
#include "shell/args.hpp"

namespace shell::plugins {

void add_resource_commands(command_map &commands) {
  const auto add = adder(commands);
  add("plugin:resources|close", [](app &a, invocation &inv, const url_scope *) {
    auto rid = arg(inv.args, "rid", inv.command);
    if (!rid) return inv.reply.reject(rid.error());
    if (!(*rid)->is_number_unsigned() || (*rid)->get<std::uint64_t>() > UINT32_MAX)
      return inv.reply.reject(invalid_args("rid", inv.command, wrong_type(**rid, "u32")));
    if (!a.resources().close(inv.window, (*rid)->get<std::uint32_t>()))
      return inv.reply.reject("resource id " + (*rid)->dump() + " is invalid");
    inv.reply.resolve(nullptr);
  });
}

}  // namespace shell::plugins
