#include "offline/downloader/download_error.hpp"

#include <cerrno>

namespace app::offline {

download_error download_error_from_io(const platform::error &e) {
  if (e.kind == platform::error_kind::disk_full || e.code == ENOSPC || e.code == EDQUOT) {
    return download_error::no_space();
  }
  return download_error::other(platform::os_error_text(e));
}

}  // namespace app::offline
