#include "platform/writeback.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.hpp"

namespace platform {

void begin_writeback(const std::filesystem::path &file) noexcept {
  const auto opened = open_regular_file(file, O_RDONLY);
  if (!opened) return;
  const int fd = *opened;
  // Page-cache writeback is per file, not per descriptor: this one sees the writer's data.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

}  // namespace platform
