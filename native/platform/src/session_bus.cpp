#include "session_bus.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform::session_bus {

std::string address() {
  if (const char *env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') return env;
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

std::expected<glib::object_ptr<GDBusConnection>, std::string> connect(const std::string &address_text,
                                                                      std::chrono::milliseconds timeout) {
  const std::string target = address_text.empty() ? address() : address_text;
  if (target.empty()) return std::unexpected(std::string("there is no session bus"));

  // Connecting has no time-out of its own: a thread connects while this one waits, and
  // cancels it when the time is up. The thread has no context of its own pushed, so the
  // connection belongs to the process's main context, where its "closed" signal is delivered.
  struct attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    GDBusConnection *bus = nullptr;
    GError *error = nullptr;
  } state;
  const glib::object_ptr<GCancellable> cancel(g_cancellable_new());
  std::thread worker([&state, &target, c = cancel.get()] {
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        target.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, c, &error);
    const std::lock_guard lock(state.mutex);
    state.bus = bus;
    state.error = error;
    state.done = true;
    state.finished.notify_all();
  });
  bool timed_out = false;
  {
    std::unique_lock lock(state.mutex);
    if (!state.finished.wait_for(lock, timeout, [&] { return state.done; })) {
      timed_out = true;
      g_cancellable_cancel(cancel.get());
    }
  }
  worker.join();

  if (state.bus == nullptr) {
    const glib::error_ptr error(state.error);
    if (timed_out) return std::unexpected(std::string("the session bus did not answer"));
    return std::unexpected(std::string(error ? error->message : "unknown failure"));
  }
  g_dbus_connection_set_exit_on_close(state.bus, FALSE);
  return glib::object_ptr<GDBusConnection>(state.bus);
}

}  // namespace platform::session_bus
