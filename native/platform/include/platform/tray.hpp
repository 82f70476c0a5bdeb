#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// One entry of the tray icon's menu: an item with an id and a text, or a separator.
struct tray_menu_item {
  std::string id;  // what the menu handler receives; empty for a separator
  std::string text;
  bool enabled = true;
  bool separator = false;
};

enum class tray_event_kind { click, double_click, enter, move, leave };
enum class tray_mouse_button { left, right, middle };
enum class tray_button_state { down, up };

// What the user did to the icon itself. Button and state mean something for clicks only.
struct tray_icon_event {
  tray_event_kind kind = tray_event_kind::click;
  tray_mouse_button button = tray_mouse_button::left;
  tray_button_state state = tray_button_state::up;
  std::int32_t x = 0, y = 0;  // screen position, as the desktop reports it
};

// Straight RGBA pixels, row by row from the top, 4 bytes a pixel.
struct tray_image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct tray_options {
  std::string id;
  std::string tooltip;
  std::vector<tray_menu_item> menu;
  bool menu_on_left_click = false;  // false: the menu opens on the right button only
  // Called on the main thread with the chosen item's id. Must not throw.
  std::function<void(std::string_view id)> on_menu;
  // Called on the main thread for each event of the icon. Must not throw.
  std::function<void(const tray_icon_event &)> on_icon;
  std::optional<tray_image> icon{};         // none: no icon is set
  std::string bus_address{};                // the session bus's when empty
  std::chrono::milliseconds timeout{2000};  // for reaching the bus and the tray host
};

// An icon in the desktop's notification area with its menu; it stays until destroyed.
class tray_icon {
public:
  virtual ~tray_icon() = default;
  // Changes the text of the menu item `id`; the same text again changes nothing. Main
  // thread. not_found for an id the menu does not hold.
  virtual result<> set_item_text(std::string_view id, std::string_view text) = 0;
};

// Main thread: puts the icon in the desktop's tray. unavailable when there is no session
// bus, the bus does not answer in time, or the desktop has no tray host; the message says
// which. The handlers are called on the main thread's loop, never before this returns.
//
// This desktop's tray speaks the StatusNotifierItem protocol over the session bus: the icon
// is an item registered with the desktop's watcher, its menu exported as a dbusmenu object.
// A left click reaches the item as Activate (a left-button release), a right click as the
// host showing the exported menu (and, on some hosts, ContextMenu: a right-button release),
// a middle click as SecondaryActivate. When the watcher is replaced (the tray host
// restarted) the item registers itself again.
[[nodiscard]] result<std::unique_ptr<tray_icon>> create_tray_icon(tray_options options);

}  // namespace platform
