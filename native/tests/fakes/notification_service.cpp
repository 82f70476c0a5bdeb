#include "fakes/notification_service.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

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

// A session bus without service directories: nothing is started on demand (the program's
// accessibility bus among them), so the test leaves no daemon of its own behind.
constexpr const char *bus_config =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)";

notification_service::notification_service(notification_service_options options) : m_options(options) {
  char config[] = "/tmp/fake-bus-XXXXXX";
  const int fd = mkstemp(config);
  if (fd < 0) return;
  const std::string_view text(bus_config);
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) return;
  m_config = config;
  const std::string config_arg = "--config-file=" + m_config;
  int out[2];
  if (pipe(out) != 0) return;
  m_daemon = fork();
  if (m_daemon == 0) {
    dup2(out[1], 1);
    execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr);
    _exit(127);
  }
  close(out[1]);
  FILE *from = fdopen(out[0], "r");
  char line[512] = {};
  const bool started = fgets(line, sizeof line, from) != nullptr;
  fclose(from);
  if (!started) return;
  std::string address = line;
  address.erase(address.find_last_not_of('\n') + 1);
  m_address = address;
  m_thread = std::thread([this] { serve(); });
  std::unique_lock lock(m_mutex);
  if (!m_changed.wait_for(lock, 5s, [&] { return m_ready; })) m_address.clear();
}

notification_service::~notification_service() {
  if (m_loop != nullptr) g_main_loop_quit(m_loop);
  if (m_thread.joinable()) m_thread.join();
  if (m_daemon > 0) {
    kill(m_daemon, SIGTERM);
    waitpid(m_daemon, nullptr, 0);
  }
  if (!m_config.empty()) unlink(m_config.c_str());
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
