#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/toasts.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char *introspection = R"(<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

// A private session bus with a notification service that records what it was asked to show.
class NotificationService : public ::testing::Test {
protected:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    m_daemon = fork();
    if (m_daemon == 0) {
      dup2(out[1], 1);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE *from = fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, from), nullptr) << "dbus-daemon did not start";
    fclose(from);
    m_address = line;
    m_address.erase(m_address.find_last_not_of("\n") + 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    m_thread = std::thread([this] { serve(); });
    std::unique_lock lock(m_mutex);
    ASSERT_TRUE(m_changed.wait_for(lock, 5s, [&] { return m_ready; }));
  }

  void TearDown() override {
    if (m_loop != nullptr) g_main_loop_quit(m_loop);
    if (m_thread.joinable()) m_thread.join();
    if (m_daemon > 0) {
      kill(m_daemon, SIGTERM);
      waitpid(m_daemon, nullptr, 0);
    }
  }

  void serve() {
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
           GVariant *params, GDBusMethodInvocation *invocation, gpointer self) {
          auto *me = static_cast<NotificationService *>(self);
          if (std::string_view(method) == "GetCapabilities") {
            const gchar *caps[] = {"body", "body-markup", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
            return;
          }
          const gchar *app = nullptr, *title = nullptr, *body = nullptr;
          g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &title, &body, nullptr,
                        nullptr, nullptr);
          {
            const std::lock_guard lock(me->m_mutex);
            me->m_app = app;
            me->m_title = title;
            me->m_body = body;
          }
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7U));
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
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
    g_main_loop_unref(m_loop);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void click(guint32 id, const char *action) {
    g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, action), nullptr);
    g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
  }

  // Runs the default main context, where the notifier's signals arrive, until `done`.
  template <class Pred>
  bool pump_until(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  pid_t m_daemon = -1;
  std::string m_address;
  std::thread m_thread;
  GMainLoop *m_loop = nullptr;
  GDBusConnection *m_bus = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;
  std::string m_app, m_title, m_body;
};

}  // namespace

TEST_F(NotificationService, ShowsUnderTheAppIdAndActivatesOnTheDefaultActionOnly) {
  std::atomic<int> activations = 0;
  auto shown = platform::system_toasts().show(
      "com.tarnel.music.desktop",
      platform::toast{
          .title = "New", .text = "a <b> & c", .on_activated = [&](std::string_view) { ++activations; }});
  ASSERT_TRUE(shown) << shown.error().message;
  {
    const std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_app, "com.tarnel.music.desktop");
    EXPECT_EQ(m_title, "New");
    EXPECT_EQ(m_body, "a &lt;b&gt; &amp; c");  // the service reads markup
  }
  click(7, "other");
  click(7, "default");
  EXPECT_TRUE(pump_until([&] { return activations.load() == 1; }));
  click(7, "default");
  EXPECT_TRUE(pump_until([&] { return activations.load() == 2; }));
}

TEST(Notifications, WithoutASessionBusTheFailureSaysSo) {
  const char *saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keep = saved != nullptr ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto shown =
      platform::system_toasts().show("x", platform::toast{.title = "t", .text = "b", .on_activated = {}});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind, platform::error_kind::unavailable);
  EXPECT_TRUE(std::string_view(shown.error().message).starts_with("notifications are unavailable: "))
      << shown.error().message;
  if (saved != nullptr) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}
