/*
 * Turns a page's request into a system toast and carries two separate results back: whether it was
 * shown, which answers the command, and its activation, which ends in an event to the main window.
 * Both arrive through callbacks after notify_toast has returned, so each owns what it needs. An
 * argument error is answered at once, before the notifier is touched.
 */
#include "toasts.hpp"

#include "lib.hpp"
#include "shell/args.hpp"

namespace app::toasts {

void show_toast(platform::toast_notifier &notifier, std::string_view app_id, const std::string &title,
                const std::string &body, std::function<void()> activated,
                std::function<void(std::expected<void, std::string>)> done) {
  // The text the system passes on activation is ignored; what to open is already held by
  // `activated`.
  platform::toast t{
      .title = title, .text = body, .on_activated = [activated = std::move(activated)](std::string_view) {
        // The system's caller must never see a failure of ours.
        try {
          activated();
        } catch (...) {
        }
      }};
  notifier.show(app_id, std::move(t), [done = std::move(done)](platform::result<> shown) {
    if (!shown) {
      done(std::unexpected(shown.error().message));
    } else {
      done({});
    }
  });
}

void on_toast_activated(shell::app &app, const std::string &path) {
  try {
    // One posted job: the window is shown before the page hears of the toast.
    app.post([&app, path] {
      show_main_window(app);
      app.emit_to("main", "toast://open", path);
    });
  } catch (...) {
  }
}

void notify_toast(const command_call &call, std::function<void(command_result)> answer) {
  auto title = shell::string_arg(call.args, "title", call.name);
  if (!title) return answer(std::unexpected(title.error()));
  auto body = shell::string_arg(call.args, "body", call.name);
  if (!body) return answer(std::unexpected(body.error()));
  auto path = shell::string_arg(call.args, "path", call.name);
  if (!path) return answer(std::unexpected(path.error()));
  // Taken out of `call` so that the activation callback does not refer to `call` itself, which may
  // be gone by then.
  shell::app &app = call.app;
  show_toast(
      platform::system_toasts(), app.ctx().identifier, *title, *body,
      [&app, path = *path] { on_toast_activated(app, path); },
      [answer = std::move(answer)](std::expected<void, std::string> shown) {
        if (!shown) {
          answer(std::unexpected(shown.error()));
        } else {
          answer(nlohmann::json(nullptr));
        }
      });
}

}  // namespace app::toasts
