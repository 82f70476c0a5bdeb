/*
 * Opens or focuses the mini window in answer to a command. The JSON arguments are checked into a
 * request on the calling coroutine, then copied into a job posted to the app's main thread, where
 * a copy of the configured entry is adjusted, a place is chosen against the monitors and the
 * window is built. The answer comes back through a second post to the coroutine's own executor.
 * Each step reports failure as text in an `expected`, and the first failure ends the call.
 */
#include "mini_window.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include <fmt/format.h>

#include "shell/args.hpp"

namespace app::mini_window {

namespace {

using nlohmann::json;

// A number, or none for null and a missing key.
std::expected<std::optional<double>, std::string> optional_number(const json &args, std::string_view key,
                                                                  std::string_view command) {
  // Null is tested before the type, since it would otherwise be refused as a non-number. Integers
  // pass too: 12 reads as 12.0.
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<double>{};
  if (!it->is_number())
    return std::unexpected(shell::invalid_args(key, command, shell::wrong_type(*it, "f64")));
  return std::optional<double>(it->get<double>());
}

// Runs `work` on the main thread and resumes with its answer on the calling executor. When
// the event loop has ended and the work is dropped, the call is dropped with it.
template <class Work>
asio::awaitable<command_result> on_main_thread(shell::app &app, Work work) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(command_result)>(
      [&app, work = std::move(work)](auto handler) mutable {
        // The completion handler can only be moved. Shared ownership keeps the posted job copyable
        // and lets the inner job reach the same handler.
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        app.post([waiting, work]() mutable {
          auto answer = work();
          // The executor is read while the handler is still whole. Calling the handler directly
          // here would resume the coroutine inside the main-thread job.
          const auto executor = asio::get_associated_executor(*waiting);
          asio::post(executor, [waiting, answer = std::move(answer)]() mutable {
            std::move (*waiting)(std::move(answer));
          });
        });
      },
      asio::use_awaitable);
}

}  // namespace

std::expected<request, std::string> read_request(const json &args, std::string_view command) {
  request r;
  // The checks run in a fixed order, so of several bad arguments the first one in this order is
  // reported.
  auto x = optional_number(args, "x", command);
  if (!x) return std::unexpected(x.error());
  auto y = optional_number(args, "y", command);
  if (!y) return std::unexpected(y.error());
  auto height = shell::arg(args, "height", command);
  if (!height) return std::unexpected(height.error());
  if (!(*height)->is_number())
    return std::unexpected(shell::invalid_args("height", command, shell::wrong_type(**height, "f64")));
  auto expanded = shell::bool_arg(args, "expanded", command);
  if (!expanded) return std::unexpected(expanded.error());
  auto pinned = shell::bool_arg(args, "pinned", command);
  if (!pinned) return std::unexpected(pinned.error());
  if (const auto it = args.find("light"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean())
      return std::unexpected(shell::invalid_args("light", command, shell::wrong_type(*it, "a boolean")));
    r.light = it->get<bool>();
  }
  r.x = *x;
  r.y = *y;
  r.height = (*height)->get<double>();
  r.expanded = *expanded;
  r.pinned = *pinned;
  return r;
}

shell::window_config mini_config(const shell::window_config &entry, const request &r) {
  shell::window_config config = entry;
  // Expanded but not pinned gives "index.html#mini?expanded=1&pinned=0".
  config.url = fmt::format("index.html#mini?expanded={}&pinned={}", r.expanded ? 1 : 0, r.pinned ? 1 : 0);
  config.height = r.height;
  config.always_on_top = r.pinned;
  if (r.light) config.background = shell::window_config::rgba{.r = 255, .g = 255, .b = 255, .a = 255};
  return config;
}

logical_rect logical_of(const shell::monitor_info &m) {
  // A scale of zero or less would divide by zero or mirror the monitor. At scale 2, x = 3840 and
  // width = 3840 become left = 1920 and width = 1920.
  const double scale = m.scale > 0 ? m.scale : 1;
  return {.left = m.x / scale, .top = m.y / scale, .width = m.width / scale, .height = m.height / scale};
}

std::optional<std::pair<double, double>> choose_place(const request &r, double width,
                                                      const std::vector<shell::monitor_info> &monitors) {
  if (!r.x || !r.y) return std::nullopt;
  const std::pair place{*r.x, *r.y};
  if (monitors.empty()) return place;
  // The centre decides, not the corner: a 300 × 100 window at (1800, 50) has its centre at (1950,
  // 100), off a monitor spanning 0 to 1920, although its corner lies on it.
  const double cx = *r.x + width / 2;
  const double cy = *r.y + r.height / 2;
  for (const auto &m : monitors) {
    const auto rect = logical_of(m);
    if (rect.left <= cx && cx < rect.left + rect.width && rect.top <= cy && cy < rect.top + rect.height)
      return place;
  }
  return std::nullopt;
}

command_result open_on_main(shell::app &app, const request &r) {
  if (app.has_window(label)) {
    // An open mini player keeps its own address, size, pinning and place.
    if (auto focused = app.focus_window(label); !focused) return std::unexpected(focused.error());
    return json(nullptr);
  }
  const shell::window_config *entry = app.ctx().window(label);
  if (entry == nullptr) return std::unexpected(std::string("mini window is not configured"));
  shell::window_config config = mini_config(*entry, r);
  auto monitors = app.monitors();
  // A failed monitor query counts as an empty list, so given coordinates are then taken unchecked
  // instead of failing the call. The width comes from the entry because the request carries none.
  const auto place = choose_place(r, entry->width, monitors ? *monitors : std::vector<shell::monitor_info>{});
  config.center = !place.has_value();
  if (place) {
    config.x = place->first;
    config.y = place->second;
  }
  if (auto built = app.create_window(config); !built) return std::unexpected(built.error());
  return json(nullptr);
}

asio::awaitable<command_result> open_mini_window(const command_call &call) {
  auto r = read_request(call.args, call.name);
  if (!r) co_return std::unexpected(r.error());
  shell::app &app = call.app;
  // The job owns a copy of the request and refers only to the app, so it needs neither `call` nor
  // this coroutine's locals.
  co_return co_await on_main_thread(app, [&app, req = *r] { return open_on_main(app, req); });
}

}  // namespace app::mini_window
