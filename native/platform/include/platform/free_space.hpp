#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// Free bytes on the volume holding `folder` that the calling user may still fill
// (space reserved for the superuser does not count), or none when the system
// cannot tell (missing folder, unreadable volume). Any thread; blocking.
[[nodiscard]] std::optional<std::uint64_t> free_bytes_available(const std::filesystem::path &folder);

}  // namespace platform
