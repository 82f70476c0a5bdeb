// The shell's own plugin commands, by area (plugins/): events and windows always, the
// others when the builder asked for them.
#include "app_impl.hpp"
#include "plugins/builtin.hpp"

namespace shell {

void app::impl::install_builtin_commands() {
  auto &commands = items.commands;
  plugins::add_event_commands(commands);
  plugins::add_window_commands(commands);
  plugins::add_app_info_commands(commands);
  if (items.os_info) plugins::add_os_commands(commands, os_info);
  if (items.opener) plugins::add_opener_commands(commands);
  if (items.process) plugins::add_process_commands(commands);
  if (items.deep_link) plugins::add_deep_link_commands(commands);
  plugins::add_resource_commands(commands);
}

}  // namespace shell
