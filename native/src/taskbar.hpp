#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/taskbar_buttons.hpp"
#include "shell/app.hpp"

// The three buttons under the main window's taskbar thumbnail (previous, play or pause,
// next). A click sends the same `tray://action` as the tray menu. All their window work runs
// on the main thread.
namespace app::taskbar {

enum class icon_role { previous, play, pause, next };

// The compiled-in PNG glyph of a role.
[[nodiscard]] std::span<const std::uint8_t> glyph_png(icon_role role);

// The subclass id of the buttons' subclass of the main window.
inline constexpr std::uintptr_t subclass_id = 1;
inline constexpr std::u16string_view button_created_message = u"TaskbarButtonCreated";

// Where a click goes: the `TrayAction` text ("previous", "toggle", "next").
using action_sink = std::function<void(std::string_view action)>;

struct window_buttons {
  platform::window_handle window = 0;
  std::array<platform::thumb_button, 3> buttons{};
};

// The buttons' process-wide state and the work on it. The state is guarded by one lock,
// held only while the record is read or written, never across a call to the taskbar.
class thumb_bar {
public:
  explicit thumb_bar(platform::taskbar &taskbar) : m_taskbar(taskbar) {}

  // Keeps the first sink it is given; later ones are dropped. Any thread.
  void hold_sink(action_sink sink);
  // Makes the icons, registers the announcement message, stores the window with playing
  // false, subclasses the window and tries to add the buttons. Main thread.
  void init(platform::window_handle window);
  // Stores the value once `init` has run (before, it is dropped), then updates the buttons.
  // Main thread.
  void set_playing(bool playing);
  // The window with its three buttons; none until `init` has run. Any thread.
  [[nodiscard]] std::optional<window_buttons> build_buttons() const;
  void add_buttons();
  void update_buttons();
  // The subclass procedure: re-adds the buttons when the taskbar announces the window's
  // button, turns clicks on buttons 1 to 3 into actions, and passes every message on.
  std::int64_t subclass_proc(platform::window_handle window, const platform::window_message &message,
                             std::uintptr_t id, std::uintptr_t reference);

private:
  platform::taskbar &m_taskbar;
  mutable std::mutex m_mutex;
  platform::window_handle m_window = 0;
  std::array<platform::icon_handle, 4> m_icons{};  // by icon_role; 0 when it could not be made
  std::optional<bool> m_playing;                   // not yet known until init
  std::uint32_t m_created_message = 0;             // main thread only
  action_sink m_sink;
};

// The process's buttons, on the system's taskbar.
[[nodiscard]] thumb_bar &process_thumb_bar();

// The setup hook's step: holds the app for the clicks' events and, when the main window has a
// native handle, hands `init` to the main thread. Reports nothing.
void setup_taskbar(shell::app &app);

// `init` with the sink's events sent to the window labelled "main" of `app`.
void setup_taskbar(shell::app &app, thumb_bar &bar);

// The play state from `tray_set_playing`. Main thread.
void taskbar_set_playing(bool playing);

}  // namespace app::taskbar
