// The real window shows the embedded front end's launch screen: a PNG of the window taken
// with the engine's own snapshot (an X root capture right after start can be blank).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "program_run.hpp"

namespace {

using e2e::json;
using e2e::program_run;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct rgb {
  int r, g, b;
};

bool near(rgb a, rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

TEST(LaunchScreen, TheRealWindowShowsItAndItsSnapshotIsNotBlank) {
  const test::temp_dir home;
  const fs::path png = fs::path(APP_BINARY_DIR) / "e2e-launch.png";
  fs::remove(png);
  // The page leaves its launch screen once its settings are loaded: hold that answer until
  // the window has been captured, as a slow start would, then let the page go on.
  program_run run(home,
                  R"js(
(async () => {
  const ipc = window.webkit.messageHandlers.ipc;
  const post = ipc.postMessage.bind(ipc);
  let release;
  const held = new Promise((r) => { release = r; });
  Object.defineProperty(ipc, 'postMessage', {
    configurable: true,
    value: (text) => (JSON.parse(text).cmd === 'state_load' ? held.then(() => post(text)) : post(text)),
  });
  const tick = () => new Promise((r) => setTimeout(r, 20));
  const root = document.documentElement;
  const splash = document.getElementById('splash');
  const eq = splash && splash.querySelector('.splash-eq');
  // The equaliser is revealed 0.7 s after the first frame; capture once it is whole.
  for (const end = Date.now() + 20000; eq && getComputedStyle(eq).opacity !== '1' && Date.now() < end;) await tick();
  const seen = {
    splash: !!document.getElementById('splash'),
    fading: !!splash && splash.classList.contains('done'),
    theme: root.getAttribute('data-theme'),
    marker: root.getAttribute('data-splash'),
    equaliser: eq ? getComputedStyle(eq).opacity : null,
  };
  seen.snapshot = await attempt('e2e_snapshot', { path: )js" +
                      json(png.string()).dump() + R"js( });
  report('launch', seen);
  release();
  for (const end = Date.now() + 20000; document.getElementById('splash') && Date.now() < end;) await tick();
  report('dismissed', { gone: !document.getElementById('splash'), marker: root.getAttribute('data-splash') });
})();
)js",
                  {});
  const auto seen = run.wait_for("launch");
  ASSERT_TRUE(seen) << "the page never reported";
  // Dark by default: the root carries the theme and no light marker; the screen is whole.
  EXPECT_EQ(*seen, (json{{"splash", true},
                         {"fading", false},
                         {"theme", "dark"},
                         {"marker", nullptr},
                         {"equaliser", "1"},
                         {"snapshot", {{"ok", nullptr}}}}));
  EXPECT_EQ(run.wait_for("dismissed"), (json{{"gone", true}, {"marker", nullptr}}))
      << "the launch screen goes once the settings are in";

  cairo_surface_t *image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << png;
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char *data = cairo_image_surface_get_data(image);
  const auto at = [&](int x, int y) {
    std::uint32_t px;
    std::memcpy(&px, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
    return rgb{static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff),
               static_cast<int>(px & 0xff)};
  };
  EXPECT_EQ(width, 1440);
  EXPECT_EQ(height, 900);

  const rgb background{0x12, 0x12, 0x12}, bars{0xe6, 0x47, 0x64};
  EXPECT_TRUE(near(at(0, 0), background, 2) && near(at(width - 1, height - 1), background, 2))
      << "the launch screen's background fills the window";
  // Around the centre: the logo and the equaliser under it, in the launch screen's red.
  std::size_t drawn = 0, red = 0;
  for (int y = height / 2 - 90; y < height / 2 + 90; ++y)
    for (int x = width / 2 - 60; x < width / 2 + 60; ++x) {
      const rgb px = at(x, y);
      drawn += near(px, background, 8) ? 0 : 1;
      red += near(px, bars, 24) ? 1 : 0;
    }
  EXPECT_GT(drawn, 2000u) << "the logo and the bars are drawn";
  EXPECT_GT(red, 1000u) << "in the launch screen's red";
  std::size_t outside = 0;
  for (int y = 0; y < height; y += 4)
    for (int x = 0; x < width / 4; x += 4) outside += near(at(x, y), background, 2) ? 0 : 1;
  EXPECT_EQ(outside, 0u) << "nothing else is drawn";
  cairo_surface_destroy(image);
}

}  // namespace
