// The demo build's detour to the demo service, in the real program: its web views reach the
// demo hosts through the proxy named by DZ_DEMO_PROXY and accept the service's certificate
// (leaf.pem beside DZ_DEMO_CA) for the demo names; the loopback media route stays off the
// proxy; a release build ignores both variables.
#include <gtest/gtest.h>

#include <cairo.h>

#include "demo_service.hpp"
#include "fakes/connect_proxy.hpp"
#include "fakes/https_server.hpp"
#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::json;
using e2e::program_run;
using namespace std::chrono_literals;

// Loads a missing `trx` address (answered by the shell's loopback route) and then `cover`
// as images; reports each image's width, or "error".
std::string load_images(const std::string &cover) {
  return R"js(
if (!location.hash.startsWith('#mini')) (async () => {
  const load = (src) => new Promise((resolve) => {
    const img = new Image();
    const timer = setTimeout(() => resolve('timeout'), 20000);
    img.onload = () => { clearTimeout(timer); resolve(img.naturalWidth); };
    img.onerror = () => { clearTimeout(timer); resolve('error'); };
    img.src = src;
  });
  const trx = await load('http://trx.localhost/none.png');
  report('loads', { trx, cover: await load(')js" +
         cover + R"js(') });
})();
)js";
}

// A PNG of 3 × 2 pixels.
std::string small_png() {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void *out, const unsigned char *data, unsigned int length) {
        static_cast<std::string *>(out)->append(reinterpret_cast<const char *>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

TEST(DemoNetwork, WebViewsGoThroughTheProxyAndTrustTheDemoAuthorityInDemoBuildsOnly) {
#ifndef APP_DEMO_PROGRAM
  GTEST_SKIP() << "this tree has no demo program (configure with -DAPP_DEMO_PROGRAM=ON)";
#endif
  const std::vector<std::string> names = {"static.doderizirir.test", "www.doderizirir.test"};
  const std::string png = small_png();
  const test::https_server site(
      [&](const test::http_request &request, test::https_connection &c) {
        if (request.target == "/covers/pixel.png") {
          c.write(test::http_answer(200, {{"Content-Type", "image/png"}}, png));
        } else {
          c.write(test::http_answer(404, {}));
        }
      },
      {.dns_names = names});
  // Another authority, with a leaf of its own for the same names beside it.
  const test::https_server stranger([](const test::http_request &, test::https_connection &) {},
                                    {.dns_names = names});

  struct row {
    const char *name;
    const std::string &binary;
    fs::path ca_file;
    json cover;  // the image's width, or "error"
    bool tunnelled;
  };
  const row rows[] = {
      {"demo build", e2e::demo_program, site.ca_file(), 3, true},
      {"demo build, another authority", e2e::demo_program, stranger.ca_file(), "error", true},
      {"release build", e2e::program, site.ca_file(), "error", false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const test::connect_proxy proxy({.hosts = names, .target_port = site.port()});
    const test::temp_dir home;
    program_run run(home, load_images("https://static.doderizirir.test/covers/pixel.png"), {},
                    {"DZ_DEMO_PROXY=" + proxy.url(), "DZ_DEMO_CA=" + r.ca_file.string()}, r.binary);
    const auto loads = run.wait_for("loads", 90s);
    ASSERT_TRUE(loads) << run.output();
    EXPECT_EQ((*loads)["cover"], r.cover);
    EXPECT_EQ((*loads)["trx"], "error");  // answered by the route: nothing there
    // Only tunnels to the demo host: the loopback route and the app's pages never reach it.
    const auto requests = proxy.requests();
    EXPECT_EQ(!requests.empty(), r.tunnelled);
    for (const auto &line : requests) EXPECT_EQ(line, "CONNECT static.doderizirir.test:443 HTTP/1.1");
  }
}

TEST(DemoNetwork, TheDemoBuildShowsACoverOfTheDemoService) {
#ifndef APP_DEMO_PROGRAM
  GTEST_SKIP() << "this tree has no demo program (configure with -DAPP_DEMO_PROGRAM=ON)";
#endif
  const test::temp_dir dir;
  const e2e::demo_service service(dir);
  ASSERT_TRUE(service.ready()) << service.output();
  const test::temp_dir home;
  program_run run(home, load_images("https://static.doderizirir.test/covers/album-1-c02.png"), {},
                  service.client_env(), e2e::demo_program);
  const auto loads = run.wait_for("loads", 90s);
  ASSERT_TRUE(loads) << run.output() << service.output();
  ASSERT_TRUE((*loads)["cover"].is_number()) << *loads;
  EXPECT_GT((*loads)["cover"].get<int>(), 0);
}

}  // namespace
