/*
 * Models a window's taskbar in memory: icons are decoded for their size, toolbars are kept per
 * window, and messages go through chains of subclass procedures. A toolbar must be added through
 * the list object before it can be updated, and both calls land in the same map that the query
 * methods read. Clicks and taskbar restarts are turned into window messages and handed to the
 * newest procedure of a window, which can pass them on to the one set before it. The maps are
 * touched without a lock, so calls on one instance must not overlap between threads.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "glib_ptr.hpp"
#include "platform/taskbar_buttons.hpp"

namespace platform {

namespace {

constexpr std::size_t max_buttons = 7;  // what a thumbnail toolbar holds
// Ids count up from here: the first name registered gets 0xC000, the second 0xC001.
constexpr std::uint32_t first_registered_message = 0xC000;

error invalid(std::string why) {
  return error{.kind = error_kind::invalid_data, .message = std::move(why), .code = 0};
}

}  // namespace

class taskbar_standin::list final : public taskbar_list {
public:
  explicit list(taskbar_standin &owner) : m_owner(owner) {}
  result<> add_buttons(window_handle window, std::span<const thumb_button> buttons) override {
    return m_owner.add(window, buttons);
  }
  result<> update_buttons(window_handle window, std::span<const thumb_button> buttons) override {
    return m_owner.update(window, buttons);
  }

private:
  taskbar_standin &m_owner;
};

icon_handle taskbar_standin::create_icon(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size test comes first, because std::equal reads eight bytes from the input and a shorter
  // one would be overrun.
  if (png.size() < sizeof signature || !std::equal(std::begin(signature), std::end(signature), png.begin()))
    return 0;
  const glib::object_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return 0;
  const bool read = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) != FALSE;
  // Closing runs even after a failed write, since a loader must be closed before it is released.
  // Only a successful close tells that the image was complete, so truncated data ends as 0 here.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
  // The loader keeps ownership of the pixbuf, so it is not released here and must not be used once
  // the loader is gone.
  GdkPixbuf *image = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (image == nullptr) return 0;
  const icon_handle handle = ++m_next_icon;
  m_icons[handle] = icon_info{.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(image)),
                              .height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(image))};
  return handle;
}

// Registering a name twice gives the same id. New ids come from the size of the map, which stays
// unique only as long as no entry is ever removed.
std::uint32_t taskbar_standin::register_window_message(std::u16string_view name) {
  if (name.empty()) return 0;
  if (const auto it = m_messages.find(name); it != m_messages.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(first_registered_message + m_messages.size());
  m_messages.emplace(std::u16string(name), id);
  return id;
}

// A known id has its procedure and reference replaced in place and keeps its rank. With ids 1 and
// 2 set, setting 1 again still leaves 2 as the first to receive a message.
bool taskbar_standin::set_window_subclass(window_handle window, subclass_proc proc,
                                          std::uintptr_t subclass_id, std::uintptr_t reference) {
  if (window == 0 || !proc) return false;
  auto &chain = m_subclasses[window];
  for (auto &s : chain) {
    if (s.id == subclass_id) {
      s.proc = std::move(proc);
      s.reference = reference;
      return true;
    }
  }
  chain.push_back(subclass{.id = subclass_id, .reference = reference, .proc = std::move(proc)});
  return true;
}

std::int64_t taskbar_standin::def_subclass_proc(window_handle window, const window_message &message,
                                                std::uintptr_t subclass_id) {
  const auto it = m_subclasses.find(window);
  if (it == m_subclasses.end()) return 0;
  const auto &chain = it->second;
  // The procedure behind `subclass_id` is the one set before it.
  for (std::size_t i = chain.size(); i-- > 0;) {
    if (chain[i].id != subclass_id) continue;
    if (i == 0) return 0;
    // Copied before the call, because the procedure may change the chain and move or destroy the
    // entry being run. With ids 1, 2, 3 set in that order, a call from 3 runs 2, and a call from 1
    // returns 0.
    const subclass behind = chain[i - 1];
    return behind.proc(window, message, behind.id, behind.reference);
  }
  return 0;
}

result<std::unique_ptr<taskbar_list>> taskbar_standin::create_taskbar_list() {
  return std::make_unique<list>(*this);
}

result<> taskbar_standin::add(window_handle window, std::span<const thumb_button> buttons) {
  if (window == 0) return std::unexpected(invalid("no window"));
  if (buttons.empty() || buttons.size() > max_buttons)
    return std::unexpected(invalid("wrong number of buttons"));
  if (m_toolbars.contains(window)) return std::unexpected(invalid("the window has its toolbar already"));
  // Every tooltip is checked before anything is stored, so a refused call leaves the window
  // without a toolbar and add can be tried again.
  for (const auto &b : buttons)
    if (b.tip.size() >= thumb_tip_units) return std::unexpected(invalid("a tooltip is too long"));
  m_toolbars[window].assign(buttons.begin(), buttons.end());
  return {};
}

result<> taskbar_standin::update(window_handle window, std::span<const thumb_button> buttons) {
  const auto it = m_toolbars.find(window);
  if (it == m_toolbars.end()) return std::unexpected(invalid("the window has no toolbar"));
  for (const auto &b : buttons) {
    if (b.tip.size() >= thumb_tip_units) return std::unexpected(invalid("a tooltip is too long"));
    const auto shown = std::ranges::find_if(it->second, [&](const thumb_button &s) { return s.id == b.id; });
    if (shown == it->second.end()) return std::unexpected(invalid("no button with that id"));
    // The mask is replaced, not merged, so it tells which fields the latest update carried. Fields
    // outside it keep their earlier values.
    shown->mask = b.mask;
    if ((b.mask & thb_bitmap) != 0) shown->bitmap = b.bitmap;
    if ((b.mask & thb_icon) != 0) shown->icon = b.icon;
    if ((b.mask & thb_tooltip) != 0) shown->tip = b.tip;
    if ((b.mask & thb_flags) != 0) shown->flags = b.flags;
  }
  return {};
}

std::optional<std::vector<thumb_button>> taskbar_standin::buttons(window_handle window) const {
  const auto it = m_toolbars.find(window);
  // No value means no toolbar; an empty vector cannot occur, as add refuses an empty set.
  if (it == m_toolbars.end()) return std::nullopt;
  return it->second;
}

std::optional<taskbar_standin::icon_info> taskbar_standin::icon(icon_handle handle) const {
  const auto it = m_icons.find(handle);
  if (it == m_icons.end()) return std::nullopt;
  return it->second;
}

bool taskbar_standin::subclassed(window_handle window, std::uintptr_t subclass_id) const {
  const auto it = m_subclasses.find(window);
  return it != m_subclasses.end() &&
         std::ranges::any_of(it->second, [&](const subclass &s) { return s.id == subclass_id; });
}

std::int64_t taskbar_standin::send(window_handle window, const window_message &message) {
  const auto it = m_subclasses.find(window);
  if (it == m_subclasses.end() || it->second.empty()) return 0;
  const subclass top = it->second.back();  // a copy: the procedure may subclass again
  return top.proc(window, message, top.id, top.reference);
}

// Packs the notification code into the high word and the button id into the low one. Only 16 bits
// of the id fit: 0x10002 would arrive as 2.
void taskbar_standin::click(window_handle window, std::uint32_t id) {
  send(window, window_message{.message = wm_command,
                              .wparam = (static_cast<std::uint64_t>(thbn_clicked) << 16) | (id & 0xFFFF),
                              .lparam = 0});
}

void taskbar_standin::restart() {
  // Cleared before the windows are told, so that a procedure answering the message can add its
  // toolbar again without being refused as a duplicate.
  m_toolbars.clear();
  const auto created = m_messages.find(std::u16string_view(u"TaskbarButtonCreated"));
  if (created == m_messages.end()) return;
  // The windows are collected first, because a procedure may subclass another window while it
  // runs, and changing the map would upset a loop over it.
  std::vector<window_handle> windows;
  for (const auto &[window, chain] : m_subclasses)
    if (!chain.empty()) windows.push_back(window);
  for (const auto window : windows)
    send(window, window_message{.message = created->second, .wparam = 0, .lparam = 0});
}

taskbar &system_taskbar() {
  static taskbar_standin instance;
  return instance;
}

}  // namespace platform
