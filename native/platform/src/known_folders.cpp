/*
 * Finds the per-user configuration and data folders from the XDG variables, with fallbacks under
 * HOME. The same folders answer lookups of APPDATA and LOCALAPPDATA when those variables are
 * unset. Folders are neither created nor checked for existence here.
 */
#include "platform/known_folders.hpp"

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::optional<std::string> getenv_text(std::string_view name) {
  // getenv wants a terminated name; the names we ask for are short.
  const std::string key(name);
  const char *value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME/<fallback>.
result<std::filesystem::path> xdg_folder(std::string_view variable, std::string_view fallback) {
  // A relative value is ignored, as the XDG specification asks: XDG_DATA_HOME=data with
  // HOME=/home/u gives /home/u/.local/share.
  if (auto value = getenv_text(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  if (auto home = getenv_text("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / fallback;
  }
  return std::unexpected(error{.kind = error_kind::not_found, .message = "no home folder", .code = ENOENT});
}

class environment_folders final : public known_folders {
public:
  result<std::filesystem::path> roaming_app_data() override {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
  }
  result<std::filesystem::path> local_app_data() override {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
  }

  std::optional<std::string> environment(std::string_view name) override {
    // A variable that is set wins, even when it is empty; the folders stand in only for an unset
    // one.
    if (auto value = getenv_text(name)) return value;
    if (name == "LOCALAPPDATA" || name == "APPDATA") {
      auto folder = name == "APPDATA" ? roaming_app_data() : local_app_data();
      if (folder) return folder->string();
    }
    return std::nullopt;
  }
};

}  // namespace

known_folders &system_known_folders() {
  // Built on first use; later calls return the same object.
  static environment_folders folders;
  return folders;
}

}  // namespace platform
