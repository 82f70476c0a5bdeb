/*
 * Maps errno values to the program's own error kinds, keeping the original code so that
 * os_error_text can show it after the message.
 */
#include "platform/error.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

error from_errno(int code) {
  // Codes without a case below stay io: EISDIR, for one, comes out as error_kind::io with its own
  // code and text.
  error_kind kind = error_kind::io;
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      kind = error_kind::not_found;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      kind = error_kind::access_denied;
      break;
    case ENOSPC:
    case EDQUOT:
      kind = error_kind::disk_full;
      break;
    default:
      break;
  }
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char *text = strerror_r(code, buffer, sizeof buffer);
  return error{.kind = kind, .message = text, .code = code};
}

std::string os_error_text(const error &e) {
  if (e.code == 0) return e.message;
  return fmt::format("{} (os error {})", e.message, e.code);
}

}  // namespace platform
