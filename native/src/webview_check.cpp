/*
 * Compares the installed web-view runtime with minimum_major at start-up and warns when it is
 * older. A failed lookup or a version that major_version cannot read ends the check silently.
 * Otherwise the log gets its line first, and only then is the box started on a detached thread, so
 * the warning is recorded even if that thread cannot be created.
 */
#include "webview_check.hpp"

#include <charconv>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "logging.hpp"
#include "platform/message_box.hpp"
#include "platform/webview_runtime.hpp"
#include "utf8.hpp"

namespace app::webview_check {

std::optional<std::uint32_t> major_version(std::string_view version) {
  // Without a dot, find returns npos and the whole text is taken; "119.0.1" gives "119".
  std::string_view major = utf8::trim_white_space(version.substr(0, version.find('.')));
  if (major.starts_with('+')) major.remove_prefix(1);
  if (major.empty() || major.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
  // Only digits are left here, so this catches values too large for 32 bits, such as 4294967296.
  if (ec != std::errc() || end != major.data() + major.size()) return std::nullopt;
  return value;
}

std::string warning_caption() {
  return "rizav uvaro";
}

std::string warning_text() {
  return "نسخه WebView2 این ویندوز قدیمی است و rizav uvaro ممکن است درست نمایش داده نشود."
         "\n\n"
         "برای به\u200cروز شدن آن، برنامه نصب rizav uvaro را دوباره اجرا کنید و اجازه\u200cای را که ویندوز "
         "می\u200cخواهد بدهید.";
}

void check_webview2(const facilities &f) {
  auto version = f.runtime.installed_version();
  if (!version) return;
  // An absent version becomes empty text, for which major_version returns none.
  const std::string text = version->value_or("");
  const auto major = major_version(text);
  if (!major || *major >= minimum_major) return;
  f.warn(fmt::format("WebView2 {} is older than {}", text, minimum_major));
  // The thread captures the box itself, not `f`, which may be a temporary that ends before the box
  // is closed.
  platform::message_box &box = f.box;
  try {
    std::thread([&box] {
      box.show({.caption = warning_caption(),
                .text = warning_text(),
                .icon = platform::message_box_icon::warning,
                .topmost = true,
                .right_to_left = true});
    }).detach();
  } catch (const std::system_error &) {
    // No thread for the box: the warning is in the log, and start-up must go on.
  }
}

void check_webview2() {
  check_webview2({
      .runtime = platform::system_webview_runtime(),
      .box = platform::system_message_box(),
      .warn =
          [](std::string_view message) {
            logging::log(logging::level::warn, "app_lib::webview_check", message);
          },
  });
}

}  // namespace app::webview_check
