#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class message_box;
class webview_runtime;
}  // namespace platform

// The start-up check of the installed web-view runtime: one older than major version 120
// gets a warning in the log and a Persian box asking the user to run the installer again.
namespace app::webview_check {

inline constexpr std::uint32_t minimum_major = 120;

// The major version of a version text: the part before the first ".", trimmed, as an
// unsigned 32-bit decimal with an optional "+". None for anything else.
[[nodiscard]] std::optional<std::uint32_t> major_version(std::string_view version);

struct facilities {
  platform::webview_runtime &runtime;
  platform::message_box &box;
  // Where the warning goes; the process's log (target app_lib::webview_check) by default.
  std::function<void(std::string_view message)> warn;
};

// Main thread, once, inside the setup hook. Never fails and never waits: the box runs on
// a thread of its own (`box` must live for the process). Unreadable versions do nothing.
void check_webview2(const facilities &f);
// The same over this machine's runtime, message box and log.
void check_webview2();

// The warning box's caption and text.
[[nodiscard]] std::string warning_caption();
[[nodiscard]] std::string warning_text();

}  // namespace app::webview_check
