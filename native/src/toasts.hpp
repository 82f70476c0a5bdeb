#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "platform/toasts.hpp"
#include "shell/app.hpp"

// Toast notifications for new notices; activating one brings the main window back and
// hands the notice's path to its page.
namespace app::toasts {

// Shows a toast under `app_id` with `title` and `body` as its one text line; its activation
// calls `activated`. Returns at once; `done` gets the outcome later (the notifier's message
// on failure), on the main loop. Main thread.
void show_toast(platform::toast_notifier &notifier, std::string_view app_id, const std::string &title,
                const std::string &body, std::function<void()> activated,
                std::function<void(std::expected<void, std::string>)> done);

// The activation: shows the main window, then sends `toast://open` with `path` to it alone.
// Any thread (work is posted to the main loop); never throws.
void on_toast_activated(shell::app &app, const std::string &path);

// The body of `notify_toast` {title, body, path}: the app's identifier, the system notifier.
// Answers once the notification service has (null, or its failure), never holding the
// window's thread while it waits.
void notify_toast(const command_call &call, std::function<void(command_result)> answer);

}  // namespace app::toasts
