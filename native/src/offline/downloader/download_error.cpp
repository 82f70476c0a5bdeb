/*
 * Turns a file error into a download error, taking either the platform's kind or the raw code as
 * sign of a full disk.
 */
#include "offline/downloader/download_error.hpp"

#include <cerrno>

namespace app::offline {

DownloadError download_error_from_io(const platform::error &e) {
  if (e.kind == platform::error_kind::disk_full || e.code == ENOSPC || e.code == EDQUOT) {
    return DownloadError::no_space();
  }
  return DownloadError::other(platform::os_error_text(e));
}

}  // namespace app::offline
