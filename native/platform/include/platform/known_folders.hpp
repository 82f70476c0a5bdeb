#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The per-user folders the system names, and the process environment. On this machine
// the roaming folder is the XDG configuration folder and the local one the XDG data
// folder; both come from the environment, so tests point them at a throw-away folder.
class known_folders {
public:
  virtual ~known_folders() = default;
  // The user's roaming application-data folder. Any thread. not_found when the user
  // has no such folder (no home).
  [[nodiscard]] virtual result<std::filesystem::path> roaming_app_data() = 0;
  // The user's local application-data folder. Any thread. not_found as above.
  [[nodiscard]] virtual result<std::filesystem::path> local_app_data() = 0;
  // An environment variable's value; none when it is not set. Any thread.
  [[nodiscard]] virtual std::optional<std::string> environment(std::string_view name) = 0;
};

// The current user's folders and the real environment. A correctly set-up system always
// defines LOCALAPPDATA and APPDATA, so when the environment lacks them they answer the
// local and roaming folders. Process-wide, any thread.
[[nodiscard]] known_folders &system_known_folders();

}  // namespace platform
