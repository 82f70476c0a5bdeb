#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "platform/tray.hpp"
#include "shell/app.hpp"

// The icon in the desktop's tray with its playback menu. The native side only reports the
// user's choices to the main window's page, which does the playback work, and shows the text
// of play or pause that the page last asked for.
namespace app::tray {

inline constexpr std::string_view play_text = "پخش";
inline constexpr std::string_view pause_text = "مکث";

// Under managed state once the tray exists: the tray, kept for the life of the app, and the
// id of its play/pause item.
struct TrayToggleItem {
  std::shared_ptr<platform::tray_icon> tray;
  std::string id;
};

using tray_factory =
    std::function<platform::result<std::unique_ptr<platform::tray_icon>>(platform::tray_options options)>;

// The menu in its order: toggle, next, previous, a separator, show, quit; toggle offers play.
[[nodiscard]] std::vector<platform::tray_menu_item> tray_menu();

// Builds the tray (the context's default icon on it, when there is one) and registers the
// toggle item. Main thread, once. The failure is the tray's message; nothing is registered then.
[[nodiscard]] std::expected<void, std::string> build_tray(
    shell::app &app, const tray_factory &make = platform::create_tray_icon);

// The tray's handlers. Main thread.
void on_tray_menu_event(shell::app &app, std::string_view id);
void on_tray_icon_event(shell::app &app, const platform::tray_icon_event &event);

// The play state for the taskbar's buttons (posted to the main thread) and the toggle
// item's text. Main thread; failures are ignored.
void set_tray_playing(shell::app &app, bool playing);

// Sends `tray://action` "quit" to the main window, then ends the app with 0 two seconds later.
void quit_from_tray(shell::app &app);
// Ends the app with 0 two seconds from now, whatever its pages do meanwhile. Any thread.
void exit_after_delay(shell::app &app);

// The body of `tray_set_playing` {playing}: null, or the argument failure.
[[nodiscard]] command_result tray_set_playing(const command_call &call);

}  // namespace app::tray
