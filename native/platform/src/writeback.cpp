#include "platform/writeback.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

void begin_writeback(const std::filesystem::path &file) noexcept {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Page-cache writeback is per file, not per descriptor: this one sees the writer's data.
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

}  // namespace platform
