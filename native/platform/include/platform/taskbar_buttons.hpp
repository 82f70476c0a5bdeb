#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

// The taskbar's thumbnail toolbar: buttons under the thumbnail of a window's taskbar button,
// with the window messages through which they are announced and clicked. The data model is
// the system's: icon handles, the button records with their masks and flags, registered
// window messages and a window subclass.
namespace platform {

using window_handle = std::uint64_t;  // a native window handle; 0 is none
using icon_handle = std::uint64_t;    // 0 is none

// THUMBBUTTON's mask bits and flags.
inline constexpr std::uint32_t thb_bitmap = 0x1, thb_icon = 0x2, thb_tooltip = 0x4, thb_flags = 0x8;
inline constexpr std::uint32_t thbf_enabled = 0x0, thbf_disabled = 0x1, thbf_dismiss_on_click = 0x2,
                               thbf_no_background = 0x4, thbf_hidden = 0x8, thbf_non_interactive = 0x10;
inline constexpr std::size_t thumb_tip_units = 260;  // the tooltip field, terminating zero included

inline constexpr std::uint32_t wm_command = 0x0111;
inline constexpr std::uint16_t thbn_clicked = 0x1800;

struct thumb_button {
  std::uint32_t mask = 0;
  std::uint32_t id = 0;
  std::uint32_t bitmap = 0;
  icon_handle icon = 0;
  std::u16string tip;  // at most thumb_tip_units - 1 units
  std::uint32_t flags = 0;
  friend bool operator==(const thumb_button &, const thumb_button &) = default;
};

struct window_message {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
};

// A subclass procedure: sees each message of the window first; it answers the result of the
// default procedure (`def_subclass_proc`) unless it handles the message itself.
using subclass_proc = std::function<std::int64_t(window_handle, const window_message &,
                                                 std::uintptr_t subclass_id, std::uintptr_t reference)>;

// One taskbar list object (made fresh for each add or update, then released).
class taskbar_list {
public:
  virtual ~taskbar_list() = default;
  // Adds the toolbar's buttons; fails while the window has no taskbar button, or when it has
  // its toolbar already.
  virtual result<> add_buttons(window_handle window, std::span<const thumb_button> buttons) = 0;
  // Changes the buttons with the given ids, as far as each record's mask says; fails when the
  // window has no toolbar.
  virtual result<> update_buttons(window_handle window, std::span<const thumb_button> buttons) = 0;
};

// The facility. Main thread only: the windows' messages arrive there.
class taskbar {
public:
  virtual ~taskbar() = default;
  // An icon from PNG bytes at the image's own size; 0 when they are not a usable image.
  [[nodiscard]] virtual icon_handle create_icon(std::span<const std::uint8_t> png) = 0;
  // The message id for `name`, the same for every caller; 0 on failure.
  [[nodiscard]] virtual std::uint32_t register_window_message(std::u16string_view name) = 0;
  // Puts `proc` in front of the window's procedure; a second call with the same id replaces it.
  virtual bool set_window_subclass(window_handle window, subclass_proc proc, std::uintptr_t subclass_id,
                                   std::uintptr_t reference) = 0;
  // The window's procedure behind the subclass procedure `subclass_id`.
  virtual std::int64_t def_subclass_proc(window_handle window, const window_message &message,
                                         std::uintptr_t subclass_id) = 0;
  // A fresh, initialised taskbar list; unavailable when none can be made.
  [[nodiscard]] virtual result<std::unique_ptr<taskbar_list>> create_taskbar_list() = 0;
};

// This desktop has no thumbnail toolbar: the stand-in keeps what the taskbar would have
// received, window by window, for tests to read, and delivers what the taskbar would send
// (a button's click, the announcement of a new taskbar button) as messages through the
// window's subclasses. Every window has its taskbar button from the start.
class taskbar_standin : public taskbar {
public:
  struct icon_info {
    std::uint32_t width = 0, height = 0;
  };

  icon_handle create_icon(std::span<const std::uint8_t> png) override;
  std::uint32_t register_window_message(std::u16string_view name) override;
  bool set_window_subclass(window_handle window, subclass_proc proc, std::uintptr_t subclass_id,
                           std::uintptr_t reference) override;
  std::int64_t def_subclass_proc(window_handle window, const window_message &message,
                                 std::uintptr_t subclass_id) override;
  result<std::unique_ptr<taskbar_list>> create_taskbar_list() override;

  // What tests read and do.
  [[nodiscard]] std::optional<std::vector<thumb_button>> buttons(window_handle window) const;
  [[nodiscard]] std::optional<icon_info> icon(icon_handle handle) const;
  [[nodiscard]] bool subclassed(window_handle window, std::uintptr_t subclass_id) const;
  // Sends the message through the window's subclasses, the last one set first; answers
  // the result (0 from the window's own procedure).
  std::int64_t send(window_handle window, const window_message &message);
  // A click on the toolbar's button `id`: WM_COMMAND with THBN_CLICKED and the id.
  void click(window_handle window, std::uint32_t id);
  // The taskbar made again (the shell restarted): every toolbar is gone, and each subclassed
  // window is sent the "TaskbarButtonCreated" message when one was registered.
  void restart();

protected:
  virtual result<> add(window_handle window, std::span<const thumb_button> buttons);
  virtual result<> update(window_handle window, std::span<const thumb_button> buttons);

private:
  class list;
  struct subclass {
    std::uintptr_t id;
    std::uintptr_t reference;
    subclass_proc proc;
  };
  icon_handle m_next_icon = 0x1000;
  std::map<icon_handle, icon_info> m_icons;
  std::map<std::u16string, std::uint32_t, std::less<>> m_messages;
  std::map<window_handle, std::vector<subclass>> m_subclasses;
  std::map<window_handle, std::vector<thumb_button>> m_toolbars;
};

// The process's taskbar. Main thread.
[[nodiscard]] taskbar &system_taskbar();

}  // namespace platform
