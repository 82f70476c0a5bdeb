// The tray icon as this desktop's tray hosts read it: a StatusNotifierItem on the session
// bus, registered with the StatusNotifierWatcher, with its menu exported over the dbusmenu
// protocol. Spoken directly over GDBus rather than through an indicator library, because
// such libraries turn a left click into opening the menu and never report it.
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "glib_ptr.hpp"
#include "platform/tray.hpp"
#include "session_bus.hpp"

namespace platform {
namespace {

// The watcher's bus name is also the name of its interface, so this constant serves for both in
// the calls below.
constexpr const char *watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char *watcher_path = "/StatusNotifierWatcher";
constexpr const char *item_path = "/StatusNotifierItem";
constexpr const char *item_interface = "org.kde.StatusNotifierItem";
constexpr const char *menu_path = "/MenuBar";
constexpr const char *menu_interface = "com.canonical.dbusmenu";
constexpr const char *invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";

// Parsed by start, which takes the interfaces by position: the item must stay first and the menu
// second. GDBus checks incoming calls against these declarations, so the format strings in the
// handlers must match the argument types given here.
constexpr const char *introspection = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
 <property name="Category" type="s" access="read"/>
 <property name="Id" type="s" access="read"/>
 <property name="Title" type="s" access="read"/>
 <property name="Status" type="s" access="read"/>
 <property name="WindowId" type="i" access="read"/>
 <property name="IconName" type="s" access="read"/>
 <property name="IconPixmap" type="a(iiay)" access="read"/>
 <property name="OverlayIconName" type="s" access="read"/>
 <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
 <property name="AttentionIconName" type="s" access="read"/>
 <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
 <property name="AttentionMovieName" type="s" access="read"/>
 <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
 <property name="ItemIsMenu" type="b" access="read"/>
 <property name="Menu" type="o" access="read"/>
 <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
 <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
 <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
 <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
 <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewAttentionIcon"/>
 <signal name="NewOverlayIcon"/><signal name="NewToolTip"/>
 <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
<interface name="com.canonical.dbusmenu">
 <property name="Version" type="u" access="read"/>
 <property name="TextDirection" type="s" access="read"/>
 <property name="Status" type="s" access="read"/>
 <property name="IconThemePath" type="as" access="read"/>
 <method name="GetLayout"><arg type="i" name="parentId" direction="in"/>
  <arg type="i" name="recursionDepth" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
  <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/></method>
 <method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/>
  <arg type="as" name="propertyNames" direction="in"/><arg type="a(ia{sv})" name="properties" direction="out"/></method>
 <method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
  <arg type="v" name="value" direction="out"/></method>
 <method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
  <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
 <method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/>
  <arg type="ai" name="idErrors" direction="out"/></method>
 <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
 <method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/>
  <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/></method>
 <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/>
  <arg type="a(ias)" name="removedProps"/></signal>
 <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
 <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
</interface>
</node>)xml";

error unavailable(std::string why) {
  return error{.kind = error_kind::unavailable, .message = std::move(why), .code = 0};
}

// dbusmenu reads "_" as the mark of a mnemonic; a literal one is written twice.
std::string menu_label(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    // For example, "save_as" becomes "save__as" and is shown with a single underscore.
    if (c == '_') out += '_';
  }
  return out;
}

// An image as the protocol carries it: (width, height, ARGB32 pixels in network byte order).
GVariant *pixmaps(const std::optional<tray_image> &icon) {
  GVariantBuilder list;
  // An image that is missing, has a zero side or whose buffer is not exactly width * height * 4
  // bytes gives an empty array, which is still a valid value for the property. A 2 by 2 image
  // needs 16 bytes.
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() == static_cast<std::size_t>(icon->width) * icon->height * 4) {
    std::vector<std::uint8_t> argb(icon->rgba.size());
    for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
      // Alpha moves from the end to the front: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20,
      // 30. Writing single bytes gives network order on any machine.
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    // The pixels are copied into the variant, so the vector may go out of scope. The result is
    // floating, and the builder takes it over through the "@" in the format.
    GVariant *bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon->width),
                          static_cast<gint32>(icon->height), bytes);
  }
  return g_variant_builder_end(&list);
}

// The menu's entries by their protocol ids: 0 is the root, entries count from 1.
struct menu_entry {
  gint32 id;
  tray_menu_item item;
};

// Raised before use, so the first icon of process 4321 is named org.kde.StatusNotifierItem-4321-1
// and the next ends in -2. Being atomic, it keeps the names apart even when icons are made on
// several threads.
std::atomic<unsigned> next_item_number{0};

// Everything the bus callbacks reach. Callbacks hold a weak reference: GDBus may still
// deliver one that was queued before the tray went away.
class sni_core : public std::enable_shared_from_this<sni_core> {
public:
  sni_core(tray_options options, glib::object_ptr<GDBusConnection> bus)
      : m_options(std::move(options)), m_bus(std::move(bus)) {
    gint32 id = 1;
    // The items are copied because set_item_text changes their texts while m_options stays
    // constant. Ids follow menu order and count separators too: with a separator in second place,
    // the third item still has id 3.
    for (auto &item : m_options.menu) m_entries.push_back(menu_entry{.id = id++, .item = item});
  }

  // Exports both objects, takes a bus name, watches for new watchers and then registers, in that
  // order. Registration comes last because a host may read the item as soon as it hears of it. The
  // calls block, each for up to the time-out. On failure, whatever was set up before stays in
  // place, and the caller has to call stop.
  result<> start() {
    GError *raw = nullptr;
    const glib::node_info_ptr node(g_dbus_node_info_new_for_xml(introspection, &raw));
    // The temporary error_ptr lives until the end of the full statement, long enough for the
    // message to be copied before the error is freed.
    if (!node) return std::unexpected(unavailable(glib::error_ptr(raw)->message));
    // The third entry, the property setter, is null because every property in the introspection
    // data is read-only.
    static const GDBusInterfaceVTable item_vtable{on_item_call, on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{on_menu_call, on_menu_property, nullptr, {}};
    // GDBus takes its own reference to the interface description, so `node` may be released when
    // start returns.
    m_item_object = register_object(item_path, node->interfaces[0], &item_vtable);
    m_menu_object = register_object(menu_path, node->interfaces[1], &menu_vtable);
    if (m_item_object == 0 || m_menu_object == 0)
      return std::unexpected(unavailable("the tray icon could not be exported"));

    // The name hosts know the item by: one per process and icon.
    m_name =
        "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++next_item_number);
    GVariant *owned = g_dbus_connection_call_sync(
        m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", m_name.c_str(), 4U /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, timeout_ms(), nullptr, &raw);
    if (owned == nullptr) return std::unexpected(unavailable(glib::error_ptr(raw)->message));
    g_variant_unref(owned);

    // A tray host that restarts brings a new watcher, which knows nothing of the item.
    m_watcher_signal = g_dbus_connection_signal_subscribe(
        m_bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", watcher_name, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
           GVariant *parameters, gpointer data) {
          const gchar *owner = nullptr;
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
          // The signal carries the name, its old owner and its new owner; only the last is wanted,
          // and null skips the others. The string is borrowed from `parameters`.
          g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &owner);
          // An empty new owner means that the watcher has left, so there is nobody to register
          // with until the next signal.
          if (owner == nullptr || *owner == '\0') return;
          if (auto self = static_cast<std::weak_ptr<sni_core> *>(data)->lock()) self->register_again();
        },
        new std::weak_ptr<sni_core>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<sni_core> *>(data); });

    // NO_AUTO_START keeps the bus from launching a watcher for this call: without a running one,
    // the call fails and the caller learns that there is no tray.
    GVariant *registered =
        g_dbus_connection_call_sync(m_bus.get(), watcher_name, watcher_path, watcher_name,
                                    "RegisterStatusNotifierItem", g_variant_new("(s)", m_name.c_str()),
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms(), nullptr, &raw);
    if (registered == nullptr) {
      const glib::error_ptr e(raw);
      // Gives the D-Bus error name if the error came over the bus, and null for a local one such
      // as a time-out. The string is ours to free, so it is copied into a std::string first.
      gchar *remote = g_dbus_error_get_remote_error(e.get());
      const std::string name = remote != nullptr ? remote : "";
      g_free(remote);
      // Both names mean that nobody owns the watcher's name, which is the ordinary state of a
      // desktop without a tray and deserves its own message.
      if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
          name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return std::unexpected(unavailable("there is no tray host on the session bus"));
      if (g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return std::unexpected(unavailable("the tray host did not answer"));
      return std::unexpected(unavailable(std::string("the tray host refused the icon: ") + e->message));
    }
    g_variant_unref(registered);
    return {};
  }

  // Works after a start that failed halfway and when called twice, because each id is set to 0 as
  // it is used and 0 is skipped. It must be called explicitly: the core has no destructor that
  // would withdraw the objects from the bus.
  void stop() {
    if (m_watcher_signal != 0)
      g_dbus_connection_signal_unsubscribe(m_bus.get(), std::exchange(m_watcher_signal, 0U));
    if (m_item_object != 0)
      g_dbus_connection_unregister_object(m_bus.get(), std::exchange(m_item_object, 0U));
    if (m_menu_object != 0)
      g_dbus_connection_unregister_object(m_bus.get(), std::exchange(m_menu_object, 0U));
  }

  // Changes the stored text under the lock, then tells the hosts after releasing it. Only the
  // first item with the id is changed, and separators are passed over whatever their id.
  result<> set_item_text(std::string_view id, std::string_view text) {
    gint32 changed = 0;
    {
      const std::lock_guard lock(m_mutex);
      for (auto &entry : m_entries) {
        if (entry.item.separator || entry.item.id != id) continue;
        // An unchanged text counts as success and sends no signal, which spares hosts a needless
        // redraw.
        if (entry.item.text == text) return {};
        entry.item.text = text;
        changed = entry.id;
        break;
      }
    }
    // 0 can stand for "not found" because it is the root's id and entries count from 1.
    if (changed == 0)
      return std::unexpected(error{.kind = error_kind::not_found, .message = "no such menu item", .code = 0});
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // Escaped just as in properties_locked, so a host sees the same label from the signal as from
    // a later reading. Setting entry 2 to "a_b" sends id 2 with the label "a__b".
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(text).c_str()));
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(ia{sv})", changed, &props);
    // A bus that went away makes this fail; the text is kept for a later reading all the same.
    g_dbus_connection_emit_signal(m_bus.get(), nullptr, menu_path, menu_interface, "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
    return {};
  }

private:
  // Used for each blocking call separately: with 1000 ms, start can hold its thread for about 2 s,
  // once for the name and once for the registration.
  [[nodiscard]] gint timeout_ms() const { return static_cast<gint>(m_options.timeout.count()); }

  // GDBus gets a weak pointer of its own as user data and deletes it when the object is withdrawn,
  // so exporting does not keep the core alive. A failure shows only as 0, which start checks.
  guint register_object(const char *path, GDBusInterfaceInfo *info, const GDBusInterfaceVTable *vtable) {
    return g_dbus_connection_register_object(
        m_bus.get(), path, info, vtable, new std::weak_ptr<sni_core>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<sni_core> *>(data); }, nullptr);
  }

  // Sent without waiting, since it runs in a signal callback. The outcome is dropped, as no caller
  // is left to hear it. The name is read without the lock, because it is set before the
  // subscription is made and not changed later.
  void register_again() {
    g_dbus_connection_call(m_bus.get(), watcher_name, watcher_path, watcher_name,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", m_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms(), nullptr, nullptr, nullptr);
  }

  // The shared pointer returned must be held for the whole callback: a user callback may destroy
  // the tray, and the core has to last until that callback returns. It is null once the core is
  // gone.
  static std::shared_ptr<sni_core> from(gpointer data) {
    return static_cast<std::weak_ptr<sni_core> *>(data)->lock();
  }

  // ---- the item ------------------------------------------------------------------------

  static GVariant *on_item_property(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                                    const gchar *name, GError **error, gpointer data) {
    // Needs no lock, as it reads only m_options, which is constant. The values returned are
    // floating references that GDBus takes over.
    auto self = from(data);
    if (!self) {
      g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the tray icon is gone");
      return nullptr;
    }
    const std::string_view n(name);
    const auto &o = self->m_options;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(o.id.c_str());
    if (n == "Title") return g_variant_new_string(o.tooltip.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    // 0 says that the item is tied to no window.
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return pixmaps(o.icon);
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmaps(std::nullopt);
    // The names are left empty so that a host draws the pixmap and does not look for a themed
    // icon.
    if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
      return g_variant_new_string("");
    if (n == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), o.tooltip.c_str(), "");
    // Tells the host to open the menu on a left click, in which case it need not call Activate.
    if (n == "ItemIsMenu") return g_variant_new_boolean(o.menu_on_left_click);
    if (n == "Menu") return g_variant_new_object_path(menu_path);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  static void on_item_call(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                           const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                           gpointer data) {
    auto self = from(data);
    // The arguments' types were checked against the introspection data before this call.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The reply has already gone out, so a slow handler does not keep the host waiting, and the
    // host gets an answer even when the core is gone.
    if (!self || !self->m_options.on_icon) return;
    const std::string_view m(method);
    // Scroll carries an integer and a string, which the "(ii)" below could not unpack, so it has
    // to leave before that line.
    if (m == "Scroll") return;
    // The protocol reports a finished click as one call, with no separate press, so the state is
    // up in each case. What remains after Activate and ContextMenu is SecondaryActivate, which
    // becomes the middle button.
    tray_icon_event event{.kind = tray_event_kind::click,
                          .button = m == "Activate"      ? tray_mouse_button::left
                                    : m == "ContextMenu" ? tray_mouse_button::right
                                                         : tray_mouse_button::middle,
                          .state = tray_button_state::up,
                          .x = 0,
                          .y = 0};
    g_variant_get(parameters, "(ii)", &event.x, &event.y);
    self->m_options.on_icon(event);
  }

  // ---- the menu ------------------------------------------------------------------------

  static GVariant *on_menu_property(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                                    const gchar *name, GError **error, gpointer) {
    // The answers are constants, so the core is not looked up and the user data goes unnamed.
    const std::string_view n(name);
    if (n == "Version") return g_variant_new_uint32(3);
    // The menu's texts are Persian.
    if (n == "TextDirection") return g_variant_new_string("rtl");
    if (n == "Status") return g_variant_new_string("normal");
    if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // Whether `names` (an "as", empty for all) lets the property `name` through.
  static bool wanted(GVariant *names, const char *name) {
    if (g_variant_n_children(names) == 0) return true;
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar *each = nullptr;
    while (g_variant_iter_next(&iter, "&s", &each))
      if (std::string_view(each) == name) return true;
    return false;
  }

  // Call with the mutex held, since it reads the texts. It returns a floating dictionary, which is
  // empty for an unknown id; the callers check the id beforehand. A separator gets a type but
  // neither label nor enabled.
  GVariant *properties_locked(gint32 id, GVariant *names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    const auto add = [&](const char *name, GVariant *value) {
      if (wanted(names, name)) {
        g_variant_builder_add(&props, "{sv}", name, value);
      } else {
        // The value was built before the filter was asked. Sinking the floating reference and then
        // dropping it frees a value that no builder has taken.
        g_variant_unref(g_variant_ref_sink(value));
      }
    };
    // The root is no entry, so it has only this property, which tells the host that it has
    // children to show.
    if (id == 0) {
      add("children-display", g_variant_new_string("submenu"));
    } else if (const menu_entry *e = find_locked(id)) {
      if (e->item.separator) {
        add("type", g_variant_new_string("separator"));
      } else {
        add("label", g_variant_new_string(menu_label(e->item.text).c_str()));
        add("enabled", g_variant_new_boolean(e->item.enabled));
      }
      add("visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&props);
  }

  // The pointer stays valid because m_entries is filled in the constructor and not resized
  // afterwards, but the text behind it may be read only under the mutex.
  [[nodiscard]] const menu_entry *find_locked(gint32 id) const {
    for (const auto &e : m_entries)
      if (e.id == id) return &e;
    return nullptr;
  }

  GVariant *layout_locked(gint32 id, gint32 depth, GVariant *names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Only the root has children, so the recursion ends after one level even when a negative depth
    // asks for everything. Depth 0 gives the root alone; depth 1 gives the root and its entries,
    // which are called with depth 0.
    if (id == 0 && depth != 0) {
      for (const auto &e : m_entries)
        g_variant_builder_add(&children, "v", layout_locked(e.id, depth < 0 ? depth : depth - 1, names));
    }
    // The builder is used up here even when it is empty, which gives an empty child array as the
    // layout type demands.
    return g_variant_new("(i@a{sv}av)", id, properties_locked(id, names), &children);
  }

  // Replying uses up the invocation, so a caller must return straight after this and send no
  // second reply.
  static void fail(GDBusMethodInvocation *invocation, const char *why) {
    g_dbus_method_invocation_return_dbus_error(invocation, invalid_args, why);
  }

  // The chosen item's id, when `event` on protocol id `id` is a click on an enabled item.
  std::optional<std::string> clicked_locked(gint32 id, std::string_view event) const {
    const menu_entry *e = find_locked(id);
    // Other events, such as a menu being opened, are valid but choose nothing. A click on a
    // disabled item or a separator ends the same way: the host gets a normal reply and no callback
    // runs.
    if (e == nullptr || event != "clicked" || e->item.separator || !e->item.enabled) return std::nullopt;
    return e->item.id;
  }

  // Answers every method of the menu interface. Each branch replies exactly once and returns. The
  // lock is held while entries are read, and the two branches that can run the user's callback
  // release it first.
  static void on_menu_call(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                           const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                           gpointer data) {
    auto self = from(data);
    if (!self) return fail(invocation, "the tray icon is gone");
    const std::string_view m(method);
    std::unique_lock lock(self->m_mutex);
    if (m == "GetLayout") {
      gint32 parent = 0, depth = 0;
      GVariant *names = nullptr;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      // "@as" hands out a new reference, which this holder gives back on each way out, including
      // the error return below.
      const glib::variant_ptr held(names);
      if (parent != 0 && self->find_locked(parent) == nullptr) return fail(invocation, "unknown menu item");
      // The layout is floating and is taken over by the "@" in the reply's format, so it needs no
      // release here.
      GVariant *layout = self->layout_locked(parent, depth, names);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", self->m_revision, layout));
      return;
    }
    if (m == "GetGroupProperties") {
      GVariant *ids = nullptr, *names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      const glib::variant_ptr held_ids(ids), held_names(names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      GVariantIter iter;
      g_variant_iter_init(&iter, ids);
      gint32 id = 0;
      // Unknown ids are left out of the answer and do not fail the call: for ids 0, 2 and 99 in a
      // menu of three entries, the reply covers 0 and 2.
      while (g_variant_iter_next(&iter, "i", &id))
        if (id == 0 || self->find_locked(id) != nullptr)
          g_variant_builder_add(&out, "(i@a{sv})", id, self->properties_locked(id, names));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
      return;
    }
    if (m == "GetProperty") {
      gint32 id = 0;
      const gchar *name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      if (id != 0 && self->find_locked(id) == nullptr) return fail(invocation, "unknown menu item");
      // An empty list of names means no filter. The new value is floating, so it is sunk first to
      // give the holder a reference that it really owns.
      const glib::variant_ptr all(g_variant_ref_sink(g_variant_new_strv(nullptr, 0)));
      const glib::variant_ptr props(g_variant_ref_sink(self->properties_locked(id, all.get())));
      // Looking the name up in the full dictionary keeps this answer in step with GetLayout and
      // GetGroupProperties. It also means that asking a separator for its label ends as an unknown
      // property.
      GVariant *value = g_variant_lookup_value(props.get(), name, nullptr);
      if (value == nullptr) return fail(invocation, "unknown property");
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
      // The lookup gave a reference of our own and the variant wrapped around it holds another, so
      // ours has to be dropped.
      g_variant_unref(value);
      return;
    }
    if (m == "Event") {
      gint32 id = 0;
      const gchar *event = nullptr;
      // The event's data and timestamp are not needed, and null skips them. The name is borrowed
      // from `parameters`, which outlives its use here.
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      if (id != 0 && self->find_locked(id) == nullptr) return fail(invocation, "unknown menu item");
      // Returns a copy of the item's id, so it can still be used once the lock is gone.
      auto chosen = self->clicked_locked(id, event);
      // Released before the callback, because a handler may well call set_item_text, which takes
      // the same mutex and would block for ever. The reply goes out first, so the host does not
      // wait for the handler.
      lock.unlock();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (chosen && self->m_options.on_menu) self->m_options.on_menu(*chosen);
      return;
    }
    if (m == "EventGroup") {
      GVariantIter *events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Clicks are gathered under the lock and delivered after it is released, in the order in
      // which the host sent them.
      std::vector<std::string> chosen;
      gint32 id = 0;
      const gchar *event = nullptr;
      GVariant *payload = nullptr;
      guint32 time = 0;
      std::size_t count = 0, unknown = 0;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &time)) {
        // The iterator gives a new reference to the payload on each round, while the event name is
        // only borrowed. Leaving the loop early would need a release of its own.
        g_variant_unref(payload);
        ++count;
        // Unknown ids are reported back while the rest still count. In a menu of three entries,
        // clicks on 1 and 99 give the error list 99 and deliver item 1.
        if (id != 0 && self->find_locked(id) == nullptr) {
          ++unknown;
          g_variant_builder_add(&errors, "i", id);
        } else if (auto c = self->clicked_locked(id, event)) {
          chosen.push_back(std::move(*c));
        }
      }
      g_variant_iter_free(events);
      lock.unlock();
      // The call fails as a whole only if every event named an unknown id. An empty group is no
      // failure and gets an empty list, which is why the count is tested.
      if (count > 0 && unknown == count) {
        // The builder has not been turned into a value on this path, so its memory must be
        // released by hand.
        g_variant_builder_clear(&errors);
        return fail(invocation, "unknown menu items");
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
      if (self->m_options.on_menu)
        for (const auto &c : chosen) self->m_options.on_menu(c);
      return;
    }
    if (m == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(parameters, "(i)", &id);
      if (id != 0 && self->find_locked(id) == nullptr) return fail(invocation, "unknown menu item");
      // FALSE says that the host need not fetch the layout again before showing the menu: the
      // structure is fixed, and text changes are announced by signal as they happen.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      return;
    }
    if (m == "AboutToShowGroup") {
      GVariantIter *ids = nullptr;
      g_variant_get(parameters, "(ai)", &ids);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      // As in EventGroup, unknown ids are collected, but here the call succeeds even if no id was
      // known. The list of needed updates in the reply is empty each time.
      while (g_variant_iter_next(ids, "i", &id))
        if (id != 0 && self->find_locked(id) == nullptr) g_variant_builder_add(&errors, "i", id);
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
      return;
    }
    // GDBus lets through only methods declared in the introspection data, so this answers for one
    // that is declared there but has no branch above.
    fail(invocation, "unknown method");
  }

  const tray_options m_options;  // its menu is the built one; texts live in m_entries
  // Shared by the exports, the subscription and the signals; stop needs it to withdraw them, so it
  // has to live as long as the core.
  glib::object_ptr<GDBusConnection> m_bus;
  std::string m_name;
  // GDBus ids, where 0 means not set up; stop relies on that.
  guint m_item_object = 0, m_menu_object = 0, m_watcher_signal = 0;
  mutable std::mutex m_mutex;  // the entries' texts
  std::vector<menu_entry> m_entries;
  guint32 m_revision = 1;  // the menu's structure never changes
};

// Holds the lasting strong reference to the core; the bus callbacks take one only while they run.
class sni_tray final : public tray_icon {
public:
  explicit sni_tray(std::shared_ptr<sni_core> core) : m_core(std::move(core)) {}
  // Withdraws the objects from the bus at once, even if a running callback still keeps the core
  // alive for a moment.
  ~sni_tray() override { m_core->stop(); }
  // A copy would share the core, and destroying either one would take the icon away from the
  // other.
  sni_tray(const sni_tray &) = delete;
  sni_tray &operator=(const sni_tray &) = delete;

  result<> set_item_text(std::string_view id, std::string_view text) override {
    return m_core->set_item_text(id, text);
  }

private:
  std::shared_ptr<sni_core> m_core;
};

}  // namespace

// Blocks while it connects and registers, and returns a tray only once the watcher has accepted
// it. Without a bus or a tray host it gives an error, so the caller can go on without an icon.
result<std::unique_ptr<tray_icon>> create_tray_icon(tray_options options) {
  auto bus = session_bus::connect(options.bus_address, options.timeout);
  if (!bus) return std::unexpected(unavailable(std::move(bus.error())));
  // `options` is moved from here, so the bus address and time-out had to be read before. The core
  // must be made as a shared pointer, because start hands out weak references to it.
  auto core = std::make_shared<sni_core>(std::move(options), std::move(*bus));
  if (auto started = core->start(); !started) {
    // Needed because start may already have exported objects or subscribed; dropping the core
    // alone would leave these on the connection.
    core->stop();
    return std::unexpected(std::move(started.error()));
  }
  return std::make_unique<sni_tray>(std::move(core));
}

}  // namespace platform
