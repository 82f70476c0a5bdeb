/*
 * Shows toasts through the desktop's notification service over a private connection to the session
 * bus. The first toast opens the connection, then asks the service for its capabilities, and
 * toasts shown meanwhile wait in a queue that is sent or failed as a whole. Later toasts go out
 * directly until the connection is found closed, which makes the next one connect afresh. A reply
 * gives the notification's id, under which the click handler is kept until the service reports it
 * closed. Timers and replies need a running GLib main loop, and a mutex guards the shared state
 * but is released before user callbacks run.
 */
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/toasts.hpp"

namespace platform {
namespace {

constexpr const char *service = "org.freedesktop.Notifications";
constexpr const char *object_path = "/org/freedesktop/Notifications";
// The action a click on the notification's body invokes.
constexpr const char *default_action = "default";

error unavailable(std::string why) {
  return error{.kind = error_kind::unavailable, .message = "notifications are unavailable: " + why};
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. The
// message is copied out first.
error from_gerror(GError *e) {
  std::string message = e != nullptr ? e->message : "unknown failure";
  if (e != nullptr) g_error_free(e);
  return unavailable(std::move(message));
}

// The session bus address without launching a bus: a notification nobody can show is a
// failure to report, not a reason to start daemons.
std::string session_address() {
  if (const char *env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') return env;
  // Without an address in the environment the usual socket is tried: a runtime directory of
  // /run/user/1000 gives unix:path=/run/user/1000/bus. It must exist and be a socket, otherwise
  // the empty result stands for no bus.
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

struct request {
  std::string app_id;
  toast t;
  std::function<void(result<>)> done;
};

// Every exchange with the service is asynchronous, so a slow or hung service never holds
// the thread that shows toasts (the window's): each step has a time-out and the outcome
// arrives through `done`. Callbacks hold the core, or a weak reference where they may come
// after the notifier is gone (timers, signals).
class session_core : public std::enable_shared_from_this<session_core> {
public:
  explicit session_core(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

  // Cannot run while a connection is being made, because the pending call holds a shared
  // reference. Thus there is no live timer or cancellable left to clean up here.
  ~session_core() {
    const std::lock_guard lock(m_mutex);
    drop_locked();
  }

  // Takes one of three ways: send at once on an open connection, join the queue while one is being
  // made, or start connecting. The request is queued before the address is looked up, so a missing
  // bus is reported through the same path as a failed connection.
  void show(request r) {
    std::unique_lock lock(m_mutex);
    // Not done while connecting, since on_capabilities still has to settle the queue for that
    // connection.
    if (!m_connecting && m_bus != nullptr && g_dbus_connection_is_closed(m_bus)) drop_locked();
    if (!m_connecting && m_bus != nullptr) {
      // An extra reference keeps the connection alive after the lock is released, when another
      // thread's show could drop it.
      GDBusConnection *bus = static_cast<GDBusConnection *>(g_object_ref(m_bus));
      const bool markup = m_body_markup;
      lock.unlock();
      send(bus, markup, std::move(r));
      g_object_unref(bus);
      return;
    }
    m_waiting.push_back(std::move(r));
    if (m_connecting) return;
    const std::string address = session_address();
    if (address.empty()) {
      // The queue is moved out and the lock released before the callbacks run: a `done` that shows
      // another toast would otherwise block on the mutex it already holds.
      auto waiting = std::exchange(m_waiting, {});
      lock.unlock();
      fail(waiting, unavailable("there is no session bus"));
      return;
    }
    m_connecting = true;
    m_cancel = g_cancellable_new();
    // Connecting has no time-out of its own: a bus that accepts and never speaks is cut here.
    m_connect_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, timeout_ms(),
        [](gpointer data) -> gboolean {
          // The timer holds a weak reference, so it does not prolong the core's life.
          if (auto self = static_cast<std::weak_ptr<session_core> *>(data)->lock()) {
            const std::lock_guard held(self->m_mutex);
            // Returning G_SOURCE_REMOVE ends this source, so its id is zeroed to keep on_connected
            // from removing it a second time.
            self->m_connect_timer = 0;
            if (self->m_cancel != nullptr) g_cancellable_cancel(self->m_cancel);
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<session_core>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<session_core> *>(data); });
    // The heap-allocated shared pointer is the callback's own reference. It keeps the core alive
    // until on_connected has run, which also ensures that queued toasts get an answer after the
    // notifier is destroyed.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, m_cancel, on_connected, new std::shared_ptr<session_core>(shared_from_this()));
  }

private:
  // The time-out applies to each step anew. With 2000 ms, a first toast may wait 2 s for the
  // connection, 2 s for the capabilities and 2 s for its own reply, about 6 s in all.
  [[nodiscard]] guint timeout_ms() const { return static_cast<guint>(m_timeout.count()); }

  static void fail(std::vector<request> &waiting, const error &why) {
    for (auto &r : waiting)
      if (r.done) r.done(std::unexpected(why));
  }

  static void on_connected(GObject *, GAsyncResult *res, gpointer data) {
    // Takes back the reference passed to the call. It is declared before the lock so that it is
    // destroyed after it: were it the last one, the core and its mutex would otherwise vanish
    // while still locked.
    const std::unique_ptr<std::shared_ptr<session_core>> holder(
        static_cast<std::shared_ptr<session_core> *>(data));
    session_core &self = **holder;
    GError *err = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_finish(res, &err);
    std::unique_lock lock(self.m_mutex);
    if (self.m_connect_timer != 0) g_source_remove(std::exchange(self.m_connect_timer, 0U));
    // Read before the cancellable is released. Only the timer cancels it, so a cancelled
    // connection that yields no bus means the time ran out.
    const bool timed_out = self.m_cancel != nullptr && g_cancellable_is_cancelled(self.m_cancel);
    if (self.m_cancel != nullptr) g_object_unref(std::exchange(self.m_cancel, nullptr));
    if (bus == nullptr) {
      self.m_connecting = false;
      auto waiting = std::exchange(self.m_waiting, {});
      lock.unlock();
      if (timed_out) {
        // The error only says that the operation was cancelled, so it is dropped in favour of a
        // clearer message. The other branch hands it to from_gerror, which frees it.
        g_error_free(err);
        fail(waiting, unavailable("the session bus did not answer"));
      } else {
        fail(waiting, from_gerror(err));
      }
      return;
    }
    // A message bus connection made by GDBus may end the process when the bus closes it; here a
    // lost bus must only cost the notifications.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // The core takes over the reference from the finish call and releases it in drop_locked.
    // m_connecting stays true until the capabilities are in, so show keeps queuing although m_bus
    // is set.
    self.m_bus = bus;
    self.m_invoked = self.subscribe_locked("ActionInvoked");
    self.m_closed = self.subscribe_locked("NotificationClosed");
    lock.unlock();
    // Whether the service reads markup in the body decides how the body is sent; a service
    // that does not say is sent plain text.
    g_dbus_connection_call(bus, service, object_path, service, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                           static_cast<gint>(self.timeout_ms()), nullptr, on_capabilities,
                           new std::shared_ptr<session_core>(*holder));
  }

  static void on_capabilities(GObject *source, GAsyncResult *res, gpointer data) {
    const std::unique_ptr<std::shared_ptr<session_core>> holder(
        static_cast<std::shared_ptr<session_core> *>(data));
    session_core &self = **holder;
    bool markup = false;
    // A failed or timed-out call leaves `markup` false and is not reported here. The queued toasts
    // are still sent, and each learns from its own call whether the service works.
    if (GVariant *caps = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr)) {
      GVariantIter *iter = nullptr;
      const gchar *cap = nullptr;
      g_variant_get(caps, "(as)", &iter);
      while (g_variant_iter_next(iter, "&s", &cap))
        if (std::string_view(cap) == "body-markup") markup = true;
      g_variant_iter_free(iter);
      g_variant_unref(caps);
    }
    std::unique_lock lock(self.m_mutex);
    self.m_connecting = false;
    self.m_body_markup = markup;
    auto waiting = std::exchange(self.m_waiting, {});
    if (self.m_bus != G_DBUS_CONNECTION(source)) {
      lock.unlock();
      fail(waiting, unavailable("the session bus went away"));
      return;
    }
    lock.unlock();
    for (auto &r : waiting) self.send(G_DBUS_CONNECTION(source), markup, std::move(r));
  }

  // Travels with one Notify call. The core is held weakly: if it is gone when the reply comes, the
  // click handler is dropped but `done` is still called.
  struct sent {
    std::weak_ptr<session_core> core;
    std::function<void(std::string_view)> on_activated;
    std::function<void(result<>)> done;
  };

  // Builds and starts one Notify call; called without the lock. Only the body is escaped, the
  // title goes out as it is: with markup on, a body of "a < b" is sent as "a &lt; b", and without
  // it unchanged.
  void send(GDBusConnection *bus, bool markup, request r) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go in pairs of key and label, so the default action needs an empty label behind it.
    g_variant_builder_add(&actions, "s", default_action);
    g_variant_builder_add(&actions, "s", "");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // A service that reads markup in the body would take a page's "<" for a tag.
    gchar *body = markup ? g_markup_escape_text(r.t.text.c_str(), -1) : g_strdup(r.t.text.c_str());
    // The 0 means that no earlier notification is replaced, and -1 leaves the display time to the
    // service. g_variant_new copies the strings and uses up both builders, so the body can be
    // freed right after.
    GVariant *params = g_variant_new("(susssasa{sv}i)", r.app_id.c_str(), 0U, "", r.t.title.c_str(), body,
                                     &actions, &hints, -1);
    g_free(body);
    g_dbus_connection_call(
        bus, service, object_path, service, "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(timeout_ms()), nullptr,
        [](GObject *source, GAsyncResult *res, gpointer data) {
          const std::unique_ptr<sent> item(static_cast<sent *>(data));
          GError *err = nullptr;
          GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
          if (reply == nullptr) {
            if (item->done) item->done(std::unexpected(from_gerror(err)));
            return;
          }
          guint32 shown = 0;
          g_variant_get(reply, "(u)", &shown);
          g_variant_unref(reply);
          if (auto self = item->core.lock()) {
            const std::lock_guard lock(self->m_mutex);
            // The id is known only from the reply, so the handler is stored here and not when the
            // call is made.
            self->m_handlers[shown] = std::move(item->on_activated);
          }
          if (item->done) item->done({});
        },
        new sent{.core = weak_from_this(),
                 .on_activated = std::move(r.t.on_activated),
                 .done = std::move(r.done)});
  }

  // Must be called with the lock held and m_bus set. GDBus owns the weak pointer given as user
  // data and deletes it through the last argument once the subscription has ended.
  guint subscribe_locked(const char *signal) {
    return g_dbus_connection_signal_subscribe(
        m_bus, service, service, signal, object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *name,
           GVariant *parameters, gpointer data) {
          if (auto self = static_cast<std::weak_ptr<session_core> *>(data)->lock())
            self->signalled(name, parameters);
        },
        new std::weak_ptr<session_core>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<session_core> *>(data); });
  }

  // Unsubscribes before giving up the reference, as the subscription ids mean something only on
  // this connection. The handlers go too, since no signal could reach them any more.
  void drop_locked() {
    if (m_bus == nullptr) return;
    g_dbus_connection_signal_unsubscribe(m_bus, m_invoked);
    g_dbus_connection_signal_unsubscribe(m_bus, m_closed);
    g_object_unref(m_bus);
    m_bus = nullptr;
    m_handlers.clear();
  }

  // The type is checked before unpacking, because g_variant_get requires a matching format. The
  // service may also signal notifications of other programs; their ids are normally not in the map
  // and are passed over.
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
    // The "&s" borrows the string from `parameters`, so it is not freed and must not be kept
    // beyond this call.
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

  const std::chrono::milliseconds m_timeout;
  std::mutex m_mutex;
  GDBusConnection *m_bus = nullptr;  // set once connected; its capabilities may still be asked
  bool m_connecting = false;         // until the capabilities are known
  GCancellable *m_cancel = nullptr;  // of the connection being made
  guint m_connect_timer = 0;
  std::vector<request> m_waiting;  // toasts that wait for the connection
  guint m_invoked = 0, m_closed = 0;
  bool m_body_markup = false;
  std::map<guint32, std::function<void(std::string_view)>> m_handlers;
};

class session_notifier final : public toast_notifier {
public:
  // The core must be owned by a shared pointer, because it calls weak_from_this and
  // shared_from_this. No connection is made until the first toast.
  explicit session_notifier(const session_toasts_options &options)
      : m_core(std::make_shared<session_core>(options.call_timeout)) {}

  void show(std::string_view app_id, toast t, std::function<void(result<>)> done) override {
    m_core->show(request{.app_id = std::string(app_id), .t = std::move(t), .done = std::move(done)});
  }

private:
  std::shared_ptr<session_core> m_core;
};

}  // namespace

std::unique_ptr<toast_notifier> session_bus_toasts(const session_toasts_options &options) {
  return std::make_unique<session_notifier>(options);
}

toast_notifier &system_toasts() {
  // Never destroyed: toasts may still be answered while the process ends, and dropping the
  // bus connection from a static destructor gains nothing.
  static toast_notifier *const instance = session_bus_toasts({}).release();
  return *instance;
}

}  // namespace platform
