#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

// The shell's own plugin commands, one area a file: the backend-free areas in
// src/plugins/, the GTK backend's in gtk/plugins/. Plugins from outside the shell (the HTTP
// client for pages, the updater) come in through builder::command and are never replaced.
namespace shell::plugins {

// Every plugin command by its full name, "plugin:<plugin>|<command>".
using command_map = std::map<std::string, plugin_command, std::less<>>;

// Adds a command unless one of that name is registered already.
inline auto adder(command_map &commands) {
  return [&commands](std::string name, plugin_command body) {
    commands.emplace(std::move(name), std::move(body));
  };
}

// Backend-free.
void add_app_info_commands(command_map &commands);
// `os_info`: the answers of the OS information commands by command name.
void add_os_commands(command_map &commands, nlohmann::json os_info);
void add_process_commands(command_map &commands);
void add_deep_link_commands(command_map &commands);

// GTK backend: they act on the app's windows and pages.
void add_event_commands(command_map &commands);
void add_window_commands(command_map &commands);
void add_opener_commands(command_map &commands);
// Releasing objects the page holds by id (an offered update); they live in the app.
void add_resource_commands(command_map &commands);

}  // namespace shell::plugins
