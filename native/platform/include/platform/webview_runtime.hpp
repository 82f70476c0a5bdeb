#pragma once

#include <optional>
#include <string>

#include "platform/error.hpp"

namespace platform {

// The installed web-view runtime, as its loader reports it.
class webview_runtime {
public:
  virtual ~webview_runtime() = default;
  // The installed runtime's version text (for example "118.0.2088.46"); none when the
  // loader answered success without a text. unavailable when no runtime is installed.
  // Any thread.
  [[nodiscard]] virtual result<std::optional<std::string>> installed_version() = 0;
};

// This machine's pages run in the shell's own engine, which is always current, so the
// stand-in answers as a current, correctly set-up system does. Process-wide.
[[nodiscard]] webview_runtime &system_webview_runtime();

}  // namespace platform
