/*
 * Checks the steps that lead to opening the mini window: reading the page's request, deriving the
 * window configuration from a fixed entry, and deciding whether the wanted position can be used.
 * The position is judged by the window's centre against monitors converted to logical pixels,
 * since the request is in logical pixels while monitors are described in physical ones. A position
 * that fails the test gives no place at all and is not moved to a nearby one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mini_window.hpp"

namespace mw = app::mini_window;
using nlohmann::json;

namespace {

// The base configuration the request is applied to. Its dark background and always-on-top flag let
// the tests see both a value that is replaced and one that is kept.
shell::window_config entry() {
  shell::window_config c;
  c.label = "mini";
  c.url = "index.html#mini";
  c.create = false;
  c.width = 360;
  c.height = 120;
  c.decorations = false;
  c.resizable = false;
  c.always_on_top = true;
  c.background = shell::window_config::rgba{.r = 18, .g = 18, .b = 18, .a = 255};
  return c;
}

// Leaves the other request fields at their defaults, since placement depends on position and size.
mw::request at(std::optional<double> x, std::optional<double> y, double height = 120) {
  return mw::request{.x = x, .y = y, .height = height};
}

const shell::monitor_info primary{.x = 0, .y = 0, .width = 1920, .height = 1080, .scale = 1};

}  // namespace

// A null `y` reads as no position and a missing `light` as not light, while a missing `pinned`
// makes the request fail. A present value of the wrong type is refused too: `light` given as 1 is
// not taken for true.
TEST(MiniWindowArgs, ReadsNumbersNullsAndMissingKeys) {
  auto r = mw::read_request(
      json{{"x", 10}, {"y", nullptr}, {"height", 504.5}, {"expanded", true}, {"pinned", false}},
      "open_mini_window");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->x, 10);
  EXPECT_EQ(r->y, std::nullopt);
  EXPECT_EQ(r->height, 504.5);
  EXPECT_FALSE(r->light);

  EXPECT_EQ(
      mw::read_request(json{{"height", "tall"}, {"expanded", true}, {"pinned", false}}, "open_mini_window"),
      std::unexpected(std::string("invalid args `height` for command `open_mini_window`: invalid type: "
                                  "string \"tall\", expected f64")));
  EXPECT_EQ(mw::read_request(json{{"height", 120}, {"expanded", true}, {"pinned", false}, {"light", 1}},
                             "open_mini_window"),
            std::unexpected(std::string("invalid args `light` for command `open_mini_window`: invalid type: "
                                        "integer `1`, expected a boolean")));
  EXPECT_FALSE(mw::read_request(json{{"height", 120}, {"expanded", true}}, "open_mini_window"));
}

// The expanded and pinned flags travel in the address as 1 or 0, behind the `#mini` fragment.
// Pinning also drives always-on-top, so the two must change together.
TEST(MiniWindowConfig, ChangesOnlyAddressHeightPinningAndLightBackground) {
  mw::request r = at(std::nullopt, std::nullopt, 504);
  r.expanded = true;
  r.pinned = false;
  const auto dark = mw::mini_config(entry(), r);
  EXPECT_EQ(dark.url, "index.html#mini?expanded=1&pinned=0");
  EXPECT_EQ(dark.height, 504);
  EXPECT_EQ(dark.width, 360);
  EXPECT_FALSE(dark.always_on_top);
  EXPECT_EQ(dark.background->r, 18);
  EXPECT_FALSE(dark.decorations);
  EXPECT_FALSE(dark.resizable);

  // The same request with its flags turned over. A light window gets an opaque white background in
  // place of the entry's 18, 18, 18.
  r.expanded = false;
  r.pinned = true;
  r.light = true;
  const auto light = mw::mini_config(entry(), r);
  EXPECT_EQ(light.url, "index.html#mini?expanded=0&pinned=1");
  EXPECT_TRUE(light.always_on_top);
  EXPECT_EQ(light.background->r, 255);
  EXPECT_EQ(light.background->g, 255);
  EXPECT_EQ(light.background->b, 255);
  EXPECT_EQ(light.background->a, 255);
}

// Both coordinates are needed for a place to count. With a width of 360 and a height of 120, the
// centre lies at x + 180 and y + 60. When no monitor is known there is nothing to judge by, so the
// wanted place is kept.
TEST(MiniWindowPlacement, UsesTheWantedPlaceOnlyWhenTheCentreIsOnAMonitor) {
  const shell::monitor_info left_of_primary{.x = -1920, .y = 0, .width = 1920, .height = 1080, .scale = 1};
  // At scale 1.5 the row at (3400, 800) has its centre at (3580, 860), inside. (3000, 901) gives
  // 961 down, just past 960, and (3450, 100) gives 3630 across, past 3626.67.
  const shell::monitor_info scaled{.x = 2880, .y = 0, .width = 2560, .height = 1440, .scale = 1.5};
  using place = std::optional<std::pair<double, double>>;
  struct {
    const char *name;
    mw::request request;
    std::vector<shell::monitor_info> monitors;
    place expected;
  } const cases[] = {
      {"no place wanted", at(std::nullopt, std::nullopt), {primary}, std::nullopt},
      {"x without y", at(100, std::nullopt), {primary}, std::nullopt},
      {"on the primary", at(100, 200), {primary}, place({100, 200})},
      // cx = 1740 + 180 = 1920: the right edge lies outside the monitor
      {"centre on the right edge", at(1740, 200), {primary}, std::nullopt},
      {"centre just inside the right edge", at(1739.5, 200), {primary}, place({1739.5, 200})},
      {"second monitor left of the primary", at(-1000, 100), {primary, left_of_primary}, place({-1000, 100})},
      {"off every screen", at(5000, 5000), {primary}, std::nullopt},
      {"no monitor known", at(5000, 5000), {}, place({5000, 5000})},
      // logical 1920 to about 3626.67 across, 0 to 960 down
      {"scaled monitor, inside", at(3400, 800), {scaled}, place({3400, 800})},
      {"scaled monitor, below", at(3000, 901), {scaled}, std::nullopt},
      {"scaled monitor, right of it", at(3450, 100), {scaled}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mw::choose_place(c.request, 360, c.monitors), c.expected);
  }
}

// Position and size are both divided by the scale: 2880 / 1.5 = 1920, 2560 / 1.5 is about 1706.67,
// and 1440 / 1.5 = 960. The right edge is compared loosely because it has no exact decimal form.
TEST(MiniWindowPlacement, ScaledMonitorInLogicalPixels) {
  const auto rect = mw::logical_of({.x = 2880, .y = 0, .width = 2560, .height = 1440, .scale = 1.5});
  EXPECT_DOUBLE_EQ(rect.left, 1920);
  EXPECT_DOUBLE_EQ(rect.top, 0);
  EXPECT_NEAR(rect.left + rect.width, 3626.67, 0.01);
  EXPECT_DOUBLE_EQ(rect.height, 960);
}
