#pragma once

#include <filesystem>

namespace platform {

// Asks the system to start writing the file's changed data to the disk now, without
// waiting for it. A long sequential write that calls this as it goes leaves little for
// the final flush to wait for. Best effort: failures are ignored. Any thread.
void begin_writeback(const std::filesystem::path &file) noexcept;

}  // namespace platform
