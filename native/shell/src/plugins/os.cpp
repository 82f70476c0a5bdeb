// OS information: the machine's type, version and architecture, and the user's locale.
#include <fmt/format.h>
#include <cstdlib>

#include "plugins/builtin.hpp"

namespace shell::plugins {

using nlohmann::json;

// Each handler keeps its own copy of os_info, so the caller's object may go away. A key missing
// from it makes `at` throw when the command is called, not here.
void add_os_commands(command_map &commands, json os_info) {
  const auto add = adder(commands);
  for (const char *key : {"os_type", "platform", "family", "version", "arch", "exe_extension"}) {
    add(fmt::format("plugin:os|{}", key),
        [key = std::string(key), os_info](app &, invocation &inv, const url_scope *) {
          inv.reply.resolve(os_info.at(key));
        });
  }
  add("plugin:os|locale", [](app &, invocation &inv, const url_scope *) {
    const char *value = nullptr;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"})
      if ((value = std::getenv(var)) != nullptr && value[0] != '\0') break;
    std::string text = value != nullptr ? value : "";
    // Cuts the encoding: "de_DE.UTF-8" becomes "de-DE", while "C.UTF-8" becomes "C" and so falls
    // back to "en-US".
    text = text.substr(0, text.find('.'));
    for (auto &c : text)
      if (c == '_') c = '-';
    if (text.empty() || text == "C" || text == "POSIX") text = "en-US";
    inv.reply.resolve(text);
  });
}

}  // namespace shell::plugins
