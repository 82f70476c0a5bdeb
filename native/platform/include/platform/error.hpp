#pragma once

#include <expected>
#include <string>

#include <fmt/format.h>

namespace platform {

// What went wrong in an operating-system facility. Callers branch on the kind only;
// `message` and `code` are for the log and for texts the pages show.
enum class error_kind {
  not_found,      // the file, value or entry does not exist; usually handled
  access_denied,  // the caller may not read or change it; reported
  disk_full,      // no space left (ENOSPC, EDQUOT); reported, downloads pause on it
  unavailable,    // the facility cannot be reached at all; reported
  invalid_data,   // stored data is damaged or of the wrong form; reported
  io,             // any other failure of the system; reported with its message
};

struct error {
  error_kind kind = error_kind::io;
  std::string message;  // the system's own text
  int code = 0;         // the native code (errno on this machine), 0 when none
};

template <class T = void>
using result = std::expected<T, error>;

// Builds an error from an errno value, with the system's text for it.
[[nodiscard]] error from_errno(int code);

// "message (os error N)": how an operating-system error reaches the pages.
[[nodiscard]] std::string os_error_text(const error &e);

}  // namespace platform

template <>
struct fmt::formatter<platform::error> : fmt::formatter<std::string_view> {
  auto format(const platform::error &e, fmt::format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(platform::os_error_text(e), ctx);
  }
};
