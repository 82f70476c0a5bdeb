/*
 * Runs a throwaway D-Bus session bus and plays the parts around it over real connections: a client
 * that makes calls and collects signals, the StatusNotifierWatcher that tray items register with,
 * and a tray host that reads a menu. The bus constructor forks dbus-daemon and reads its address
 * from a pipe; clients and watcher take that address, and an empty one leaves them unconnected. A
 * client waits by iterating the default main context on the calling thread, while the watcher
 * serves from a thread and context of its own and shares its list of items under a mutex.
 */
#include "fakes/private_bus.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace fakes {

namespace {

using namespace std::chrono_literals;

// With tmpdir the daemon picks a fresh socket name under /tmp, so several buses can run side by
// side. The allow rules are needed because the daemon refuses sends and name ownership that no
// rule permits.
constexpr const char *bus_config =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)";

// GIO checks incoming calls against this description before the handlers run. A method or property
// missing here, or an argument of another type, is answered with an error, so the handlers in
// serve() can rely on the names and types.
constexpr const char *watcher_xml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>)xml";

// Opens a private connection rather than the process-wide shared one. The message-bus flag makes
// GIO say Hello and obtain a unique name, without which the daemon would not route anything.
// Errors are dropped: the result is null on failure, otherwise a reference the caller must
// release.
GDBusConnection *connect_to(const std::string &address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Fits bus methods that take a single string, such as ReleaseName. RequestName also takes flags,
// so it is called directly where it is needed. The answer is waited for but not looked at.
void request_name(GDBusConnection *bus, const char *name, const char *method) {
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, g_variant_new("(s)", name),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace

// ---- the bus ----------------------------------------------------------------------------

private_bus::private_bus() {
  // mkstemp replaces the X's in place, so this has to be a writable array, and the name is valid
  // only after the call.
  char config[] = "/tmp/fake-bus-XXXXXX";
  const int fd = mkstemp(config);
  if (fd < 0) return;
  const std::string_view text(bus_config);
  // A short write counts as a failure, since the daemon would otherwise be given cut-off XML.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  // Recorded before the write is judged, so that the destructor also removes a half-written file.
  m_config = config;
  if (!written) return;
  // Built before the fork, so the child has nothing to allocate between fork and exec.
  const std::string config_arg = "--config-file=" + m_config;
  int out[2];
  if (pipe(out) != 0) return;
  m_daemon = fork();
  // The child's standard output becomes the pipe, which is where --print-address=1 writes. With
  // --nofork the daemon keeps the forked pid, so stop() signals and reaps the right process. If
  // exec fails, _exit leaves without running the parent's exit handlers.
  if (m_daemon == 0) {
    dup2(out[1], 1);
    execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr);
    _exit(127);
  }
  // The parent's copy of the write end must go first: while it is open, a child that dies without
  // printing would never give fgets an end of file.
  close(out[1]);
  FILE *from = fdopen(out[0], "r");
  char line[512] = {};
  const bool started = fgets(line, sizeof line, from) != nullptr;
  fclose(from);
  if (!started) return;
  std::string address = line;
  // For "abc\n" the last other character is at 2, so the erase starts at 3. For a lone newline
  // npos + 1 wraps to 0 and the address ends up empty.
  address.erase(address.find_last_not_of('\n') + 1);
  m_address = address;
}

private_bus::~private_bus() {
  stop();
  if (!m_config.empty()) unlink(m_config.c_str());
}

void private_bus::stop() {
  // The pid goes back to -1 afterwards, so the destructor can call this again after a test already
  // has. The check also keeps -1 away from kill, where it would address every process the user may
  // signal.
  if (m_daemon > 0) {
    kill(m_daemon, SIGTERM);
    // Reaps the child and returns only once it has exited, so its sockets are closed by then.
    waitpid(m_daemon, nullptr, 0);
    m_daemon = -1;
  }
}

// ---- a client ---------------------------------------------------------------------------

bus_client::bus_client(const std::string &address) {
  if (!address.empty()) m_bus = connect_to(address);
  // A lost bus must not end the test process, which is what exit-on-close does.
  if (m_bus != nullptr) g_dbus_connection_set_exit_on_close(m_bus, FALSE);
}

bus_client::~bus_client() {
  if (m_bus == nullptr) return;
  // The callbacks hold this client as a raw pointer, and others may still hold the connection, so
  // dropping our reference alone would not stop them.
  for (const auto id : m_subscriptions) g_dbus_connection_signal_unsubscribe(m_bus, id);
  g_object_unref(m_bus);
}

void bus_client::iterate() {
  // Returns at least every 20 ms, so deadlines are kept without a timer source of our own.
  GSource *tick = g_timeout_source_new(20);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(tick, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  // Another source may have woken the iteration before the tick fired. Without this, such ticks
  // would pile up in the context.
  g_source_destroy(tick);
  g_source_unref(tick);
}

void bus_client::pump_for(std::chrono::milliseconds period) {
  const auto until = std::chrono::steady_clock::now() + period;
  // The extra second lets the predicate end the loop and not the deadline: a period of 200 ms is
  // over long before the 1200 ms limit.
  pump_until([&] { return std::chrono::steady_clock::now() >= until; }, period + 1s);
}

// Starts the call asynchronously and pumps until the callback has filled the local answer. A
// blocking call would stop this thread from serving objects exported on the same context, and a
// test calling its own object would wait for itself.
call_result bus_client::call(const std::string &destination, const std::string &path,
                             const std::string &interface, const std::string &method,
                             const std::string &parameters, std::chrono::milliseconds timeout) {
  if (m_bus == nullptr) return {.value = nullptr, .error = "not connected"};
  GVariant *params = nullptr;
  if (!parameters.empty()) {
    GError *bad = nullptr;
    // No expected type is passed, so the text has to carry its own types, as in "(0, -1, @as [])".
    // It must describe a tuple, because that is the form of a message body.
    params = g_variant_parse(nullptr, parameters.c_str(), nullptr, nullptr, &bad);
    if (params == nullptr) {
      std::string why = bad->message;
      g_error_free(bad);
      return {.value = nullptr, .error = "bad parameters: " + why};
    }
  }
  // A failed call leaves the value null too, so the end of the wait needs a flag of its own.
  struct answer {
    bool done = false;
    call_result result;
  } got;
  // Without auto-start a destination nobody owns is reported as an error and not activated. The
  // null reply type accepts an answer of any signature.
  g_dbus_connection_call(
      m_bus, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), params, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr,
      [](GObject *source, GAsyncResult *res, gpointer data) {
        auto *out = static_cast<answer *>(data);
        GError *error = nullptr;
        GVariant *value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (value == nullptr) {
          // The name has to be read before the strip, because GIO may recover it from the message
          // prefix that the strip removes. Errors raised on this side, such as a timeout, have no
          // remote name and are reported as "local: ...".
          gchar *name = g_dbus_error_get_remote_error(error);
          g_dbus_error_strip_remote_error(error);
          out->result.error = std::string(name != nullptr ? name : "local") + ": " + error->message;
          g_free(name);
          g_error_free(error);
        } else {
          out->result.value.reset(value);
        }
        out->done = true;
      },
      &got);
  // The callback writes to this stack frame, so the pump is given a second more than the call:
  // with 5000 ms GIO reports its timeout before the pump's limit of 6000 ms.
  pump_until([&] { return got.done; }, timeout + 1s);
  return std::move(got.result);
}

// Both names are pasted unescaped into quoted GVariant text, so they must not contain a quote or a
// backslash.
variant_ptr bus_client::property(const std::string &destination, const std::string &path,
                                 const std::string &interface, const std::string &name) {
  auto got = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                  "('" + interface + "', '" + name + "')");
  if (!got.ok()) return nullptr;
  GVariant *inner = nullptr;
  // The inner value comes with a reference of its own, so it outlives the reply that is released
  // on return.
  g_variant_get(got.value.get(), "(v)", &inner);
  return variant_ptr(inner);
}

// The trailing comma is how GVariant text writes a tuple of one element. A failed call is answered
// as false, the same as a name without an owner.
bool bus_client::has_owner(const std::string &name) {
  auto got = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                  "('" + name + "',)");
  // g_variant_get writes a whole gboolean, which is wider than a C++ bool.
  gboolean owned = FALSE;
  if (got.ok()) g_variant_get(got.value.get(), "(b)", &owned);
  return owned != FALSE;
}

void bus_client::watch(const std::string &interface, const std::string &member) {
  if (m_bus == nullptr) return;
  // The null sender, path and first argument match anything. The callback is dispatched on the
  // context of the subscribing thread, so m_signals needs no lock while that same thread pumps. An
  // entry looks like "StatusNotifierItemRegistered (':1.5',)".
  m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
      m_bus, nullptr, interface.c_str(), member.c_str(), nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *name,
         GVariant *parameters, gpointer data) {
        gchar *text = g_variant_print(parameters, FALSE);
        static_cast<bus_client *>(data)->m_signals.push_back(std::string(name) + " " + text);
        g_free(text);
      },
      this, nullptr));
  // The match rule travels ahead of any later call on this connection: one round trip to the
  // bus makes sure it is in force before the test makes the signal happen.
  if (GVariant *id = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
    g_variant_unref(id);
}

// ---- the tray's watcher -----------------------------------------------------------------

tray_watcher::tray_watcher(const std::string &address) {
  if (address.empty()) return;
  m_thread = std::thread([this, address] { serve(address); });
  std::unique_lock lock(m_mutex);
  // serve() sets m_started even when it could not connect, so a failed connection does not cost
  // the full five seconds. Once the flag is seen, m_loop and m_bus are set as well.
  m_changed.wait_for(lock, 5s, [&] { return m_started; });
}

tray_watcher::~tray_watcher() {
  // Only asks the loop to end. serve() then releases the loop, the connection and the context on
  // its own thread, and the join keeps the mutex and the list alive until it has.
  if (m_loop != nullptr) g_main_loop_quit(m_loop);
  if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> tray_watcher::registered() {
  const std::lock_guard lock(m_mutex);
  return m_registered;
}

bool tray_watcher::wait_registered(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // The count is a total since construction, and restart() does not clear the list. A test that
  // waits for one item to register again after a restart therefore asks for 2.
  return m_changed.wait_for(lock, timeout, [&] { return m_registered.size() >= count; });
}

void tray_watcher::restart() {
  // Runs on the caller's thread over the watcher's connection, which stays open with its object
  // registered; only the name goes and comes back. Each request waits for the bus to answer, so
  // the release is done before the name is asked for again.
  if (m_bus == nullptr) return;
  request_name(m_bus, "org.kde.StatusNotifierWatcher", "ReleaseName");
  GVariant *reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0U),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

void tray_watcher::serve(std::string address) {
  GMainContext *context = g_main_context_new();
  // Has to come before the object is registered: GIO delivers calls to the context that is the
  // thread's default at that moment. Otherwise they would land in the default context, which this
  // thread does not run.
  g_main_context_push_thread_default(context);
  GDBusConnection *bus = connect_to(address);
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection *connection, const gchar *sender, const gchar *, const gchar *, const gchar *method,
         GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
        auto *self = static_cast<tray_watcher *>(data);
        // Every method is answered with an empty reply, so registering a host is acknowledged and
        // has no further effect.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (std::string_view(method) != "RegisterStatusNotifierItem") return;
        const gchar *service = nullptr;
        // The string is borrowed from the parameters and copied below. For example
        // "/StatusNotifierItem" sent by ":1.7" is recorded as ":1.7".
        g_variant_get(params, "(&s)", &service);
        // A service given as a path is the sender's object; as a name it is the item's bus name.
        const std::string item = service[0] == '/' ? std::string(sender) : std::string(service);
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", item.c_str()), nullptr);
        {
          // The signal is already emitted when the item becomes visible here. The lock is released
          // before the notify, so a woken waiter can take it at once.
          const std::lock_guard lock(self->m_mutex);
          self->m_registered.push_back(item);
        }
        self->m_changed.notify_all();
      },
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *name, GError **,
         gpointer data) -> GVariant * {
        auto *self = static_cast<tray_watcher *>(data);
        const std::string_view n(name);
        // Answered with TRUE although no host is behind it, so an item that asks sees a usable
        // tray.
        if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (n == "ProtocolVersion") return g_variant_new_int32(0);
        // Only RegisteredStatusNotifierItems is left at this point. The element type is given
        // explicitly, so an empty list is still a valid "as" value.
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        const std::lock_guard lock(self->m_mutex);
        for (const auto &item : self->m_registered) g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
      },
      nullptr,
      {}};
  if (bus != nullptr) {
    // The object comes before the name, so a client that reacts to the name appearing finds
    // something to call.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0U),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }
  g_dbus_node_info_unref(node);
  m_loop = g_main_loop_new(context, FALSE);
  {
    // m_loop is assigned before this block, so the constructor, which reads m_started under the
    // same mutex, can rely on it too.
    const std::lock_guard lock(m_mutex);
    m_bus = bus;
    m_started = true;
  }
  m_changed.notify_all();
  g_main_loop_run(m_loop);
  g_main_loop_unref(m_loop);
  if (bus != nullptr) g_object_unref(bus);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

// ---- a tray host's reading of the menu ---------------------------------------------------

std::vector<tray_menu_row> open_tray_menu(bus_client &host, const std::string &item) {
  constexpr const char *menu_path = "/MenuBar";
  constexpr const char *menu_interface = "com.canonical.dbusmenu";
  std::vector<tray_menu_row> rows;
  // Id 0 is the root of the menu. The reply's update flag is not needed, since the layout is
  // fetched afresh in either case.
  if (!host.call(item, menu_path, menu_interface, "AboutToShow", "(0,)").ok()) return rows;
  // Depth -1 asks for all levels and the empty list for all properties. An empty array has no
  // element to infer a type from, hence the @as.
  auto layout = host.call(item, menu_path, menu_interface, "GetLayout", "(0, -1, @as [])");
  if (!layout.ok()) return rows;
  GVariant *root = nullptr;
  g_variant_get(layout.value.get(), "(u@(ia{sv}av))", nullptr, &root);
  GVariantIter *children = nullptr;
  g_variant_get(root, "(ia{sv}av)", nullptr, nullptr, &children);
  GVariant *child = nullptr;
  // Each child arrives wrapped in a variant. Only the root's direct children become rows; their
  // own children are skipped below.
  while (g_variant_iter_next(children, "v", &child)) {
    gint32 id = 0;
    GVariant *props = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
    // dbusmenu leaves out properties that have their default value, so these stand for absent
    // ones: an entry with only the label "Quit" becomes an enabled standard row.
    tray_menu_row row{.id = id, .type = "standard", .label = {}, .enabled = true};
    const gchar *text = nullptr;
    if (g_variant_lookup(props, "type", "&s", &text)) row.type = text;
    if (g_variant_lookup(props, "label", "&s", &text)) row.label = text;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) row.enabled = enabled != FALSE;
    rows.push_back(std::move(row));
    // Unlike g_variant_iter_loop, this iteration hands over references. The borrowed strings point
    // into props, so the row has to hold its copies before this.
    g_variant_unref(props);
    g_variant_unref(child);
  }
  g_variant_iter_free(children);
  g_variant_unref(root);
  return rows;
}

}  // namespace fakes
