#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// One toast: a title and one text line, shown under an application identifier with the
// system's default sound and duration.
struct toast {
  std::string title;
  std::string text;
  // Called each time the user activates the toast, on a thread of the system's choosing,
  // with the activation's arguments. Must not throw.
  std::function<void(std::string_view arguments)> on_activated;
};

class toast_notifier {
public:
  virtual ~toast_notifier() = default;
  // Starts showing the toast and returns at once; `done` is called once with the outcome:
  // unavailable when the desktop has no notification service, it refuses the toast or does
  // not answer within the time-out; the message says why. Call it on a thread whose
  // thread-default main context runs (the main thread): `done` and the activations arrive
  // there, possibly before `show` returns.
  virtual void show(std::string_view app_id, toast t, std::function<void(result<>)> done) = 0;
};

struct session_toasts_options {
  // For each step with the service: connecting, asking what it can show, showing.
  std::chrono::milliseconds call_timeout{3000};
};

// A notifier on the desktop's notification service of the session bus.
[[nodiscard]] std::unique_ptr<toast_notifier> session_bus_toasts(const session_toasts_options &options);

// The process's notifier: session_bus_toasts with the default time-out. Process-wide.
[[nodiscard]] toast_notifier &system_toasts();

}  // namespace platform
