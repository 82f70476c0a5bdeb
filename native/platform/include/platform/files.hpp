#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The whole file as bytes. not_found when it (or a folder on its path) is missing.
[[nodiscard]] result<std::string> read_whole_file(const std::filesystem::path &path);

// Replaces `path` with `data` so that readers see the old or the new file whole: a
// temporary file beside it, flushed to disk, then renamed over it. Missing parent folders
// are created; the file itself is readable by its owner only.
[[nodiscard]] result<> replace_file(const std::filesystem::path &path, std::string_view data);

}  // namespace platform
