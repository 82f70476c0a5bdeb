#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"

// The mini player: a second, small window labelled "mini", built from the context's entry
// of that label with the page's layout and pinning in its address.
namespace app::mini_window {

inline constexpr std::string_view label = "mini";

// The arguments of `open_mini_window`, in logical pixels.
struct request {
  std::optional<double> x, y;  // none: centre the window
  double height = 0;
  bool expanded = false;
  bool pinned = false;
  bool light = false;  // null or missing reads as false
};

// Reads {x, y, height, expanded, pinned, light}; the failure is the invalid-args text.
[[nodiscard]] std::expected<request, std::string> read_request(const nlohmann::json &args,
                                                               std::string_view command);

// The entry with the request's address, height, pinning and (light theme) background.
[[nodiscard]] shell::window_config mini_config(const shell::window_config &entry, const request &r);

struct logical_rect {
  double left = 0, top = 0, width = 0, height = 0;
};
// A monitor in logical pixels: its position and size each divided by its own scale.
[[nodiscard]] logical_rect logical_of(const shell::monitor_info &m);

// Where to put a window of `width` × r.height: the wanted corner when both coordinates are
// given and the window's centre lies on a monitor (right and bottom edges outside), or when
// no monitor is known; none to centre it.
[[nodiscard]] std::optional<std::pair<double, double>> choose_place(
    const request &r, double width, const std::vector<shell::monitor_info> &monitors);

// Main thread: focuses an open mini window, else builds one. Answers null or the failure text.
[[nodiscard]] command_result open_on_main(shell::app &app, const request &r);

// The body of `open_mini_window`: a task that does the window work on the main thread.
[[nodiscard]] asio::awaitable<command_result> open_mini_window(const command_call &call);

}  // namespace app::mini_window
