#include "tray.hpp"

#include <chrono>

#include "lib.hpp"
#include "shell/args.hpp"
#include "taskbar.hpp"

namespace app::tray {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view toggle_id = "toggle";
constexpr auto quit_delay = 2s;

void send_action(shell::app &app, std::string_view action) {
  try {
    app.emit_to("main", "tray://action", std::string(action));
  } catch (...) {
    // An event nobody can receive is dropped.
  }
}

std::optional<platform::tray_image> icon_of(const shell::context &ctx) {
  if (!ctx.default_icon) return std::nullopt;
  return platform::tray_image{
      .width = ctx.default_icon->width, .height = ctx.default_icon->height, .rgba = ctx.default_icon->pixels};
}

}  // namespace

// The ids are what on_tray_menu_event compares against, so an id changed here has to change there
// too; the texts are free to differ.
std::vector<platform::tray_menu_item> tray_menu() {
  const auto item = [](std::string_view id, std::string_view text) {
    return platform::tray_menu_item{
        .id = std::string(id), .text = std::string(text), .enabled = true, .separator = false};
  };
  return {item(toggle_id, play_text),
          item("next", "آهنگ بعدی"),
          item("previous", "آهنگ قبلی"),
          platform::tray_menu_item{.id = {}, .text = {}, .enabled = true, .separator = true},
          item("show", "نمایش برنامه"),
          item("quit", "خروج از برنامه")};
}

// Both handlers keep a reference to `app`, so it must outlive the tray.
std::expected<void, std::string> build_tray(shell::app &app, const tray_factory &make) {
  platform::tray_options options{
      .id = "main",
      .tooltip = "Doderi Zirir",
      .menu = tray_menu(),
      .menu_on_left_click = false,
      .on_menu = [&app](std::string_view id) { on_tray_menu_event(app, id); },
      .on_icon = [&app](const platform::tray_icon_event &event) { on_tray_icon_event(app, event); },
      .icon = icon_of(app.ctx()),
  };
  auto tray = make(std::move(options));
  if (!tray) return std::unexpected(tray.error().message);
  // Reached only with a working tray, so a failed build leaves no toggle item for set_tray_playing
  // to find.
  app.manage(std::make_shared<TrayToggleItem>(TrayToggleItem{
      .tray = std::shared_ptr<platform::tray_icon>(std::move(*tray)), .id = std::string(toggle_id)}));
  return {};
}

void on_tray_menu_event(shell::app &app, std::string_view id) {
  if (id == "show") {
    show_main_window(app);
  } else if (id == "quit") {
    quit_from_tray(app);
  } else if (id == "toggle" || id == "next" || id == "previous") {
    send_action(app, id);
  }
}

// Only the release of the left button counts; reacting to the press as well would show the window
// twice for one click.
void on_tray_icon_event(shell::app &app, const platform::tray_icon_event &event) {
  if (event.kind == platform::tray_event_kind::click && event.button == platform::tray_mouse_button::left &&
      event.state == platform::tray_button_state::up)
    show_main_window(app);
}

void set_tray_playing(shell::app &app, bool playing) {
  app.post([playing] { taskbar::taskbar_set_playing(playing); });
  // Without a registered tray the text is left alone, but the taskbar update above has been posted
  // all the same.
  if (const auto toggle = app.state<TrayToggleItem>(); toggle && toggle->tray)
    (void)toggle->tray->set_item_text(toggle->id, playing ? pause_text : play_text);
}

void quit_from_tray(shell::app &app) {
  // The event goes out before the timer starts, which leaves the page quit_delay to react before
  // the exit.
  send_action(app, "quit");
  exit_after_delay(app);
}

void exit_after_delay(shell::app &app) {
  // A timer of the main loop rather than a sleeping thread: it cannot outlive the app, and
  // the loop is what the exit ends anyway.
  app.post_after(quit_delay, [&app] { app.exit(0); });
}

command_result tray_set_playing(const command_call &call) {
  auto playing = shell::bool_arg(call.args, "playing", call.name);
  if (!playing) return std::unexpected(playing.error());
  set_tray_playing(call.app, *playing);
  return nlohmann::json(nullptr);
}

}  // namespace app::tray
