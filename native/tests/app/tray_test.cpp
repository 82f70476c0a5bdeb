/*
 * Covers the tray icon: the fixed menu, the building of the icon, and the command that changes the
 * text of its toggle item. `build_tray` takes a function that makes the icon, so the tests can
 * capture the options, supply a fake or fail on purpose. On success it registers a
 * `TrayToggleItem` as application state, and `tray_set_playing` answers null whether or not that
 * state is there.
 */
#include "tray.hpp"

#include <gtest/gtest.h>

#include "fakes/desktop_fakes.hpp"

namespace {

namespace tray = app::tray;
using nlohmann::json;

std::unique_ptr<shell::app> make_app(shell::context ctx = {}) {
  auto built = shell::builder().build(std::move(ctx));
  // An `ASSERT` cannot be used in a function that returns a value, so a failed build is recorded
  // here and null is returned for the caller's own `ASSERT_TRUE` to stop on.
  EXPECT_TRUE(built);
  return built ? std::move(*built) : nullptr;
}

TEST(Tray, TheMenuHoldsItsItemsInOrderWithTheirTexts) {
  struct row {
    const char *id, *text;
    bool separator;
  };
  const row expected[] = {{"toggle", "پخش", false},         {"next", "آهنگ بعدی", false},
                          {"previous", "آهنگ قبلی", false}, {"", "", true},
                          {"show", "نمایش برنامه", false},  {"quit", "خروج از برنامه", false}};
  const auto menu = tray::tray_menu();
  // Must stop the test on a mismatch, because the loop indexes `expected` by the menu's size.
  ASSERT_EQ(menu.size(), std::size(expected));
  for (std::size_t i = 0; i < menu.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(menu[i].id, expected[i].id);
    EXPECT_EQ(menu[i].text, expected[i].text);
    EXPECT_EQ(menu[i].separator, expected[i].separator);
    EXPECT_TRUE(menu[i].enabled);
  }
}

TEST(Tray, BuildsWithTheContextsIconAndFollowsThePlayState) {
  shell::context ctx;
  // A single pixel is four bytes, few enough to compare whole and see that the image reaches the
  // tray unchanged.
  ctx.default_icon = shell::rgba_image{.width = 1, .height = 1, .pixels = {1, 2, 3, 4}};
  auto app = make_app(std::move(ctx));
  ASSERT_TRUE(app);
  std::optional<platform::tray_options> given;
  fakes::tray_icon *icon = nullptr;
  ASSERT_TRUE(tray::build_tray(*app, [&](platform::tray_options o) {
    given = std::move(o);
    auto made = std::make_unique<fakes::tray_icon>();
    // The plain pointer is taken before ownership moves into the result, so the recorded texts can
    // be read later. It relies on the application keeping the icon alive until then.
    icon = made.get();
    return platform::result<std::unique_ptr<platform::tray_icon>>(std::move(made));
  }));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->id, "main");
  EXPECT_EQ(given->tooltip, "Doderi Zirir");
  EXPECT_FALSE(given->menu_on_left_click);
  ASSERT_TRUE(given->icon);
  EXPECT_EQ(given->icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(app->state<tray::TrayToggleItem>());

  // The repeated `true` shows that the text is set on each call, not just when the state changes:
  // three calls leave three entries.
  for (const bool playing : {true, true, false}) {
    const json args{{"playing", playing}};
    EXPECT_EQ(
        tray::tray_set_playing({.app = *app, .args = args, .name = "tray_set_playing", .window = "main"}),
        json(nullptr));
  }
  using change = std::pair<std::string, std::string>;
  EXPECT_EQ(icon->texts, (std::vector<change>{{"toggle", "مکث"}, {"toggle", "مکث"}, {"toggle", "پخش"}}));
}

TEST(Tray, AFailedTrayRegistersNothingAndPlayingStillAnswers) {
  auto app = make_app();
  ASSERT_TRUE(app);
  const auto built = tray::build_tray(*app, [](platform::tray_options o) {
    EXPECT_FALSE(o.icon) << "a context without an icon sets none";
    return platform::result<std::unique_ptr<platform::tray_icon>>(
        std::unexpected(platform::error{.kind = platform::error_kind::unavailable,
                                        .message = "there is no tray host on the session bus",
                                        .code = 0}));
  });
  // Of the platform error just the message is passed on; its kind and code are dropped.
  EXPECT_EQ(built, std::unexpected(std::string("there is no tray host on the session bus")));
  EXPECT_FALSE(app->state<tray::TrayToggleItem>());
  // No toggle item was registered, yet the command still answers null, so the page need not know
  // whether there is a tray.
  const json args{{"playing", false}};
  EXPECT_EQ(tray::tray_set_playing({.app = *app, .args = args, .name = "tray_set_playing", .window = "main"}),
            json(nullptr));
  // The argument is checked even though there is no tray to update, and a string is not converted
  // to a boolean.
  const json wrong{{"playing", "yes"}};
  EXPECT_EQ(
      tray::tray_set_playing({.app = *app, .args = wrong, .name = "tray_set_playing", .window = "main"}),
      app::command_result(std::unexpected(
          std::string("invalid args `playing` for command `tray_set_playing`: invalid type: string \"yes\", "
                      "expected a boolean"))));
}

}  // namespace
