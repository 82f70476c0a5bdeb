/*
 * Puts three buttons under a window's taskbar thumbnail and turns clicks on them into action
 * texts. setup_taskbar stores the sink first, then posts init, which stores the window and icons;
 * from then on build_buttons can make the snapshot that add_buttons or update_buttons hands to the
 * taskbar. Clicks and the taskbar's announcement come back through subclass_proc. Window, icons,
 * play state and sink share one mutex, released before the taskbar or the sink is called.
 */
#include "taskbar.hpp"

#include "utf8.hpp"

namespace app::taskbar {

namespace {

constexpr platform::thumb_button blank{};

// The tooltip's UTF-16 units, cut to what the field holds before its terminating zero.
std::u16string tip(std::string_view text) {
  const std::string bytes = utf8::to_utf16le(text);
  std::u16string out;
  // Joins little-endian byte pairs into units: U+0645 arrives as 0x45, 0x06 and becomes 0x45 |
  // (0x06 << 8) = 0x0645. The casts to unsigned char keep bytes from 0x80 up from being
  // sign-extended into the upper half.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  if (out.size() > platform::thumb_tip_units - 1) out.resize(platform::thumb_tip_units - 1);
  return out;
}

platform::thumb_button button(std::uint32_t id, platform::icon_handle icon, std::string_view text) {
  platform::thumb_button b = blank;
  // The mask names the fields that count; bitmap isn't among them, so the image comes from icon.
  b.mask = platform::thb_icon | platform::thb_tooltip | platform::thb_flags;
  b.id = id;
  b.bitmap = 0;
  b.icon = icon;
  b.tip = tip(text);
  b.flags = platform::thbf_enabled;
  return b;
}

// Slots follow the enumerators' order, previous 0 to next 3, so a new role needs a larger icon
// array as well.
std::size_t index(icon_role role) {
  return static_cast<std::size_t>(role);
}

}  // namespace

void thumb_bar::hold_sink(action_sink sink) {
  const std::lock_guard lock(m_mutex);
  // An empty sink doesn't take the place, since the test is whether m_sink holds a function.
  if (!m_sink) m_sink = std::move(sink);
}

void thumb_bar::init(platform::window_handle window) {
  std::array<platform::icon_handle, 4> icons{};
  for (const auto role : {icon_role::previous, icon_role::play, icon_role::pause, icon_role::next})
    icons[index(role)] = m_taskbar.create_icon(glyph_png(role));
  // Registered before the window is subclassed, so subclass_proc can recognise the announcement
  // from its first message on.
  m_created_message = m_taskbar.register_window_message(button_created_message);
  {
    const std::lock_guard lock(m_mutex);
    m_window = window;
    m_icons = icons;
    // Giving m_playing a value is what marks init as done for set_playing and build_buttons.
    m_playing = false;
  }
  (void)m_taskbar.set_window_subclass(
      window,
      [this](platform::window_handle w, const platform::window_message &m, std::uintptr_t id,
             std::uintptr_t ref) { return subclass_proc(w, m, id, ref); },
      subclass_id, 0);
  // Fails while the window has no taskbar button yet; the announcement adds them later.
  add_buttons();
}

void thumb_bar::set_playing(bool playing) {
  {
    const std::lock_guard lock(m_mutex);
    if (!m_playing) return;
    m_playing = playing;
  }
  update_buttons();
}

std::optional<window_buttons> thumb_bar::build_buttons() const {
  const std::lock_guard lock(m_mutex);
  if (!m_playing) return std::nullopt;
  const bool playing = *m_playing;
  // subclass_proc maps ids 1 to 3 back to actions, so the two must agree. Button 2 keeps its id in
  // both states and shows what a click will do: pause while playing, play otherwise.
  return window_buttons{.window = m_window,
                        .buttons = {button(1, m_icons[index(icon_role::previous)], "آهنگ قبلی"),
                                    button(2, m_icons[index(playing ? icon_role::pause : icon_role::play)],
                                           playing ? "مکث" : "پخش"),
                                    button(3, m_icons[index(icon_role::next)], "آهنگ بعدی")}};
}

void thumb_bar::add_buttons() {
  const auto made = build_buttons();
  if (!made) return;
  auto list = m_taskbar.create_taskbar_list();
  if (!list) return;
  (void)(*list)->add_buttons(made->window, made->buttons);
}

void thumb_bar::update_buttons() {
  const auto made = build_buttons();
  if (!made) return;
  auto list = m_taskbar.create_taskbar_list();
  if (!list) return;
  (void)(*list)->update_buttons(made->window, made->buttons);
}

std::int64_t thumb_bar::subclass_proc(platform::window_handle window, const platform::window_message &message,
                                      std::uintptr_t id, std::uintptr_t) {
  // 0 stands for no registered message and is also the value of WM_NULL, so it must not match.
  if (m_created_message != 0 && message.message == m_created_message) {
    add_buttons();
  } else if (message.message == platform::wm_command &&
             ((message.wparam >> 16) & 0xFFFF) == platform::thbn_clicked) {
    // The high word of wparam is the notification and the low word the button: (thbn_clicked <<
    // 16) | 2 gives "toggle". Other ids give no action.
    const auto button_id = message.wparam & 0xFFFF;
    const char *action = button_id == 1   ? "previous"
                         : button_id == 2 ? "toggle"
                         : button_id == 3 ? "next"
                                          : nullptr;
    action_sink sink;
    if (action != nullptr) {
      const std::lock_guard lock(m_mutex);
      // Copied so that it can run without the lock; a sink that called set_playing would otherwise
      // lock the same mutex twice.
      sink = m_sink;
    }
    if (sink) {
      // An exception must not leave a window procedure, which the system calls.
      try {
        sink(action);
      } catch (...) {
        // A click whose event cannot be sent is dropped.
      }
    }
  }
  return m_taskbar.def_subclass_proc(window, message, id);
}

thumb_bar &process_thumb_bar() {
  static thumb_bar bar(platform::system_taskbar());
  return bar;
}

void setup_taskbar(shell::app &app, thumb_bar &bar) {
  shell::app *held = &app;
  // The sink keeps a plain pointer, so app has to outlive the last click. It is stored even when
  // no window is found below.
  bar.hold_sink(
      [held](std::string_view action) { held->emit_to("main", "tray://action", std::string(action)); });
  if (!app.has_window("main")) return;
  const auto window = app.native_window("main");
  if (!window) return;
  // bar is captured by reference and must still exist when the posted call runs; the handle is
  // copied.
  app.post([&bar, handle = *window] { bar.init(handle); });
}

void setup_taskbar(shell::app &app) {
  setup_taskbar(app, process_thumb_bar());
}

void taskbar_set_playing(bool playing) {
  process_thumb_bar().set_playing(playing);
}

}  // namespace app::taskbar
