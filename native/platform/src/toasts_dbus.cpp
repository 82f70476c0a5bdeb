#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/toasts.hpp"

namespace platform {
namespace {

constexpr const char *service = "org.freedesktop.Notifications";
constexpr const char *object_path = "/org/freedesktop/Notifications";
constexpr int call_timeout_ms = 3000;
// The action a click on the notification's body invokes.
constexpr const char *default_action = "default";

error unavailable(std::string why) {
  return error{.kind = error_kind::unavailable, .message = "notifications are unavailable: " + why};
}

error from_gerror(GError *e) {
  std::string message = e != nullptr ? e->message : "unknown failure";
  if (e != nullptr) g_error_free(e);
  return unavailable(std::move(message));
}

// The session bus address without launching a bus: a notification nobody can show is a
// failure to report, not a reason to start daemons.
std::string session_address() {
  if (const char *env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') return env;
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

class dbus_notifier final : public toast_notifier {
public:
  result<> show(std::string_view app_id, toast t) override {
    GDBusConnection *bus = nullptr;
    bool markup = false;
    {
      const std::lock_guard lock(m_mutex);
      if (auto made = connect_locked(); !made) return std::unexpected(made.error());
      bus = static_cast<GDBusConnection *>(g_object_ref(m_bus));
      markup = m_body_markup;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", default_action);
    g_variant_builder_add(&actions, "s", "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const std::string id(app_id);
    // A service that reads markup in the body would take a page's "<" for a tag.
    gchar *body = markup ? g_markup_escape_text(t.text.c_str(), -1) : g_strdup(t.text.c_str());
    GError *err = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(
        bus, service, object_path, service, "Notify",
        g_variant_new("(susssasa{sv}i)", id.c_str(), 0U, "", t.title.c_str(), body, &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &err);
    g_free(body);
    g_object_unref(bus);
    if (reply == nullptr) return std::unexpected(from_gerror(err));
    guint32 shown = 0;
    g_variant_get(reply, "(u)", &shown);
    g_variant_unref(reply);
    const std::lock_guard lock(m_mutex);
    m_handlers[shown] = std::move(t.on_activated);
    return {};
  }

private:
  result<> connect_locked() {
    if (m_bus != nullptr && !g_dbus_connection_is_closed(m_bus)) return {};
    drop_locked();
    const std::string address = session_address();
    if (address.empty()) return std::unexpected(unavailable("there is no session bus"));
    GError *err = nullptr;
    m_bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (m_bus == nullptr) return std::unexpected(from_gerror(err));
    g_dbus_connection_set_exit_on_close(m_bus, FALSE);
    m_invoked =
        g_dbus_connection_signal_subscribe(m_bus, service, service, "ActionInvoked", object_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    m_closed =
        g_dbus_connection_signal_subscribe(m_bus, service, service, "NotificationClosed", object_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    m_body_markup = false;
    if (GVariant *caps = g_dbus_connection_call_sync(m_bus, service, object_path, service, "GetCapabilities",
                                                     nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                                                     call_timeout_ms, nullptr, nullptr)) {
      GVariantIter *iter = nullptr;
      const gchar *cap = nullptr;
      g_variant_get(caps, "(as)", &iter);
      while (g_variant_iter_next(iter, "&s", &cap))
        if (std::string_view(cap) == "body-markup") m_body_markup = true;
      g_variant_iter_free(iter);
      g_variant_unref(caps);
    }
    return {};
  }

  void drop_locked() {
    if (m_bus == nullptr) return;
    g_dbus_connection_signal_unsubscribe(m_bus, m_invoked);
    g_dbus_connection_signal_unsubscribe(m_bus, m_closed);
    g_object_unref(m_bus);
    m_bus = nullptr;
    m_handlers.clear();
  }

  static void on_signal(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *signal,
                        GVariant *parameters, gpointer self) {
    static_cast<dbus_notifier *>(self)->signalled(signal, parameters);
  }

  void signalled(std::string_view signal, GVariant *parameters) {
    if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      const std::lock_guard lock(m_mutex);
      m_handlers.erase(id);
      return;
    }
    if (signal != "ActionInvoked" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar *action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string_view(action) != default_action) return;
    std::function<void(std::string_view)> handler;
    {
      const std::lock_guard lock(m_mutex);
      const auto it = m_handlers.find(id);
      if (it == m_handlers.end()) return;
      handler = it->second;  // called outside the lock: it may show another toast
    }
    if (handler) handler("");
  }

  std::mutex m_mutex;
  GDBusConnection *m_bus = nullptr;
  guint m_invoked = 0, m_closed = 0;
  bool m_body_markup = false;
  std::map<guint32, std::function<void(std::string_view)>> m_handlers;
};

}  // namespace

toast_notifier &system_toasts() {
  static dbus_notifier instance;
  return instance;
}

}  // namespace platform
