#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace fakes {

// A session bus of the test's own (a dbus-daemon without service folders, so nothing is
// started on demand and no daemon is left behind). The test can take it away to see the
// client survive the loss of its bus.
class private_bus {
public:
  private_bus();
  ~private_bus();
  private_bus(const private_bus &) = delete;
  private_bus &operator=(const private_bus &) = delete;

  // Empty when the bus could not be started.
  [[nodiscard]] const std::string &address() const { return m_address; }
  // Ends the daemon: every connection to it closes.
  void stop();

private:
  pid_t m_daemon = -1;
  std::string m_config;
  std::string m_address;
};

struct variant_deleter {
  void operator()(GVariant *v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using variant_ptr = std::unique_ptr<GVariant, variant_deleter>;

// The answer of one call: its value, or the D-Bus error's name and message.
struct call_result {
  variant_ptr value;
  std::string error;  // "<error name>: <message>" when the call failed
  [[nodiscard]] bool ok() const { return value != nullptr; }
};

// A client on a bus that waits for its answers by running the calling thread's default main
// context, so that objects the test's own code exports on that context can answer meanwhile.
// Signals it subscribes to are collected on that context too.
class bus_client {
public:
  explicit bus_client(const std::string &address);
  ~bus_client();
  bus_client(const bus_client &) = delete;
  bus_client &operator=(const bus_client &) = delete;

  [[nodiscard]] bool connected() const { return m_bus != nullptr; }
  [[nodiscard]] GDBusConnection *connection() const { return m_bus; }
  // `parameters` in GVariant text form ("(1, 'clicked', <0>, uint32 0)"), empty for none.
  call_result call(const std::string &destination, const std::string &path, const std::string &interface,
                   const std::string &method, const std::string &parameters = {},
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // A property's value, unwrapped from its variant; null when it cannot be read.
  variant_ptr property(const std::string &destination, const std::string &path, const std::string &interface,
                       const std::string &name);
  // Whether some connection owns `name` now.
  bool has_owner(const std::string &name);
  // Collects every signal of `interface` named `member` from any sender.
  void watch(const std::string &interface, const std::string &member);
  // Signals collected so far, each as "<member> <parameters in text form>".
  [[nodiscard]] std::vector<std::string> signals() const { return m_signals; }
  // Runs the default main context until `done` holds or the time is up; answers `done()`.
  template <class F>
  bool pump_until(F done, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      iterate();
    }
    return true;
  }
  // Runs what the default main context has due, for about `period`.
  void pump_for(std::chrono::milliseconds period);

private:
  static void iterate();
  GDBusConnection *m_bus = nullptr;
  std::vector<guint> m_subscriptions;
  std::vector<std::string> m_signals;
};

// The desktop's StatusNotifierWatcher on a thread of its own: it records the items that
// register and can leave the bus and come back, as when the tray host restarts.
class tray_watcher {
public:
  explicit tray_watcher(const std::string &address);
  ~tray_watcher();
  tray_watcher(const tray_watcher &) = delete;
  tray_watcher &operator=(const tray_watcher &) = delete;

  [[nodiscard]] bool ready() const { return m_bus != nullptr; }
  // The service names registered so far, in order (one per registration).
  [[nodiscard]] std::vector<std::string> registered();
  // Waits until at least `count` registrations have arrived.
  bool wait_registered(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Gives up the watcher's name and takes it again.
  void restart();

private:
  void serve(std::string address);
  std::thread m_thread;
  GMainLoop *m_loop = nullptr;
  GDBusConnection *m_bus = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_started = false;
  std::vector<std::string> m_registered;
};

// One entry of a tray icon's menu as a host shows it.
struct tray_menu_row {
  int id = 0;
  std::string type;  // "standard" or "separator"
  std::string label;
  bool enabled = true;
};

// What a tray host does when the user opens the item's menu: announces it, then reads the
// whole layout. Empty when the menu cannot be read.
std::vector<tray_menu_row> open_tray_menu(bus_client &host, const std::string &item);

}  // namespace fakes
