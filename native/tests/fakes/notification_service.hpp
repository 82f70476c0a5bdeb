#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _GDBusConnection;
struct _GDBusMethodInvocation;
struct _GMainLoop;

namespace fakes {

struct notification_service_options {
  // A hung service: it takes every call and never answers one.
  bool answers = true;
};

// A private session bus (its own dbus-daemon) with a desktop notification service on it that
// records the last notification it was asked to show and answers the id 7. The test clicks a
// notification by emitting the service's ActionInvoked signal.
class notification_service {
public:
  struct shown {
    std::string app, title, body;
    std::string actions;  // the action keys and labels, joined with "|"
  };
  explicit notification_service(notification_service_options options = {});
  ~notification_service();
  notification_service(const notification_service &) = delete;
  notification_service &operator=(const notification_service &) = delete;

  // Empty when the bus or the service could not be started.
  [[nodiscard]] const std::string &address() const { return m_address; }
  [[nodiscard]] std::optional<shown> last();
  void click(std::uint32_t id, const char *action);

private:
  void serve();
  void record(shown s);

  notification_service_options m_options;
  pid_t m_daemon = -1;
  std::string m_config;  // the bus's configuration file
  std::string m_address;
  std::thread m_thread;
  _GMainLoop *m_loop = nullptr;
  _GDBusConnection *m_bus = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;
  std::optional<shown> m_last;
  std::vector<_GDBusMethodInvocation *> m_unanswered;  // owned; served thread only
};

}  // namespace fakes
