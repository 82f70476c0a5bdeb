#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Opens `path` as a regular file and returns its descriptor (close-on-exec; `flags` are
// open(2)'s, such as O_RDONLY or O_WRONLY | O_CREAT, and `mode` applies to a new file).
// The open itself never waits: a FIFO, a device or a socket put where one of our files
// belongs would otherwise block open(2) (a FIFO until a peer opens its other end) or
// hand back something that is not our data. Anything but a regular file is refused, a
// folder with EISDIR and the rest as `invalid_data`; O_NONBLOCK is cleared again before
// the descriptor is handed out. Blocking only as much as the file system is; any thread.
[[nodiscard]] result<int> open_regular_file(const std::filesystem::path &path, int flags, unsigned mode = 0);

// The whole file as bytes. not_found when it (or a folder on its path) is missing; a
// path that is not a regular file is refused as `open_regular_file` says.
[[nodiscard]] result<std::string> read_whole_file(const std::filesystem::path &path);

// Creates `dir` and its missing parents, each one made here with mode 0700 (readable by its
// owner only); folders that exist already are left as they are. Any thread.
[[nodiscard]] result<> create_private_folders(const std::filesystem::path &dir);

// Replaces `path` with `data` so that readers see the old or the new file whole: a
// temporary file beside it, flushed to disk, then renamed over it. Missing parent folders
// are created as create_private_folders does; the file itself is readable by its owner only.
[[nodiscard]] result<> replace_file(const std::filesystem::path &path, std::string_view data);

}  // namespace platform
