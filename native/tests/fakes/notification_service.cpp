#include "fakes/notification_service.hpp"

#include <gio/gio.h>
#include <chrono>

namespace fakes {

namespace {

using namespace std::chrono_literals;

constexpr const char *introspection = R"(<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

}  // namespace

notification_service::notification_service(notification_service_options options) : m_options(options) {
  if (m_bus_daemon.address().empty()) return;
  m_address = m_bus_daemon.address();
  m_thread = std::thread([this] { serve(); });
  std::unique_lock lock(m_mutex);
  if (!m_changed.wait_for(lock, 5s, [&] { return m_ready; })) m_address.clear();
}

notification_service::~notification_service() {
  if (m_loop != nullptr) g_main_loop_quit(m_loop);
  if (m_thread.joinable()) m_thread.join();
}

std::optional<notification_service::shown> notification_service::last() {
  const std::lock_guard lock(m_mutex);
  return m_last;
}

void notification_service::record(shown s) {
  const std::lock_guard lock(m_mutex);
  m_last = std::move(s);
}

void notification_service::click(std::uint32_t id, const char *action) {
  g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, action), nullptr);
  g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
}

void notification_service::serve() {
  GMainContext *context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
      m_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
         GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
        auto *self = static_cast<notification_service *>(data);
        if (!self->m_options.answers) {
          self->m_unanswered.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
          return;
        }
        if (std::string_view(method) == "GetCapabilities") {
          const gchar *caps[] = {"body", "body-markup", "actions", nullptr};
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          return;
        }
        const gchar *app = nullptr, *title = nullptr, *body = nullptr;
        GVariant *actions = nullptr;
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &title, &body, &actions,
                      nullptr, nullptr);
        shown s{.app = app, .title = title, .body = body, .actions = {}};
        GVariantIter iter;
        g_variant_iter_init(&iter, actions);
        const gchar *item = nullptr;
        while (g_variant_iter_next(&iter, "&s", &item))
          s.actions += std::string(s.actions.empty() ? "" : "|") + item;
        g_variant_unref(actions);
        self->record(std::move(s));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7U));
      },
      nullptr,
      nullptr,
      {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
  GVariant *owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.Notifications", 0U),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned != nullptr) g_variant_unref(owned);
  m_bus = bus;
  m_loop = g_main_loop_new(context, FALSE);
  {
    const std::lock_guard lock(m_mutex);
    m_ready = true;
  }
  m_changed.notify_all();
  g_main_loop_run(m_loop);
  for (auto *invocation : m_unanswered) g_object_unref(invocation);
  g_main_loop_unref(m_loop);
  g_object_unref(bus);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace fakes
