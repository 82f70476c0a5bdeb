/*
 * Reports how many bytes an unprivileged user can still write under a folder, or nothing when
 * statvfs fails.
 */
#include "platform/free_space.hpp"

#include <sys/statvfs.h>

#include <limits>

namespace platform {

std::optional<std::uint64_t> free_bytes_available(const std::filesystem::path &folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t block_size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  // Dividing tests for overflow without causing it; a product too large is reported as the
  // maximum. Normally 1000 blocks of 4096 give 4096000.
  if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block_size;
}

}  // namespace platform
