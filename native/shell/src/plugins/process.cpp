// Process control: restarting the program (and ending it, which no window is granted).
#include <algorithm>
#include <cstdint>

#include "plugins/builtin.hpp"

namespace shell::plugins {

void add_process_commands(command_map &commands) {
  const auto add = adder(commands);
  add("plugin:process|restart", [](app &a, invocation &inv, const url_scope *) {
    inv.reply.resolve(nullptr);
    a.post([&a] { a.restart(); });
  });
  add("plugin:process|exit", [](app &a, invocation &inv, const url_scope *) {
    const auto it = inv.args.find("code");
    const auto code = it != inv.args.end() && it->is_number_integer()
                          ? std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, 255)
                          : 0;
    inv.reply.resolve(nullptr);
    a.exit(static_cast<int>(code));
  });
}

}  // namespace shell::plugins
