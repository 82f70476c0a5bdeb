#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The whole file as bytes. not_found when it (or a folder on its path) is missing.
[[nodiscard]] result<std::string> read_whole_file(const std::filesystem::path &path);

// Creates `dir` and its missing parents, each one made here with mode 0700 (readable by its
// owner only); folders that exist already are left as they are. Any thread.
[[nodiscard]] result<> create_private_folders(const std::filesystem::path &dir);

// Replaces `path` with `data` so that readers see the old or the new file whole: a
// temporary file beside it, flushed to disk, then renamed over it. Missing parent folders
// are created as create_private_folders does; the file itself is readable by its owner only.
[[nodiscard]] result<> replace_file(const std::filesystem::path &path, std::string_view data);

}  // namespace platform
