#pragma once

#include <functional>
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
  // Any thread; blocking for at most a few seconds. unavailable when the desktop has no
  // notification service or it refuses the toast; the message says why.
  [[nodiscard]] virtual result<> show(std::string_view app_id, toast t) = 0;
};

// The desktop's notification service on the session bus. Process-wide.
[[nodiscard]] toast_notifier &system_toasts();

}  // namespace platform
