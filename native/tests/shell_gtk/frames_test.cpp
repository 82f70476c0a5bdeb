// Only a window's top frame reaches the command bridge: a frame inside the page, of the
// page's own origin or of an opaque one, finds no handler and cannot borrow its parent's.
#include <gtest/gtest.h>

#include <map>

#include "shell_fixture.hpp"

namespace {

using nlohmann::json;

// The app's pages forbid frames; this page set allows frames of the app's scheme.
constexpr const char *index_html = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="/collect.js"></script></head><body>
<iframe name="same-origin" src="/frame.html"></iframe>
<iframe name="opaque-origin" sandbox="allow-scripts" src="/frame.html"></iframe>
</body></html>)";

// Collects what the frames found before the test's driver runs.
constexpr const char *collect_js = R"js(
window.__probes = {};
window.addEventListener('message', (e) => { window.__probes[e.data.frame] = e.data.probe; });
)js";

constexpr const char *frame_html = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="app://localhost/frame.js"></script></head><body>frame</body></html>)";

// Each frame tries its own handler and its parent's, then tells the parent what it found.
constexpr const char *frame_js = R"js(
const probe = {};
const send = (handlers, from) =>
  handlers.ipc.postMessage(JSON.stringify({ cmd: 'secret', args: { from } })).catch(() => {});
try {
  const handlers = window.webkit && window.webkit.messageHandlers;
  probe.own = handlers && handlers.ipc ? 'handler' : 'none';
  if (handlers && handlers.ipc) send(handlers, window.name + ' own');
} catch (e) { probe.own = e.name; }
// A script that knows the engine looks for the original accessor and method.
try {
  delete window.webkit;
  let found = window.webkit;
  for (let o = window; o && !found; o = Object.getPrototypeOf(o)) {
    const d = Object.getOwnPropertyDescriptor(o, 'webkit');
    if (d && d.get) found = d.get.call(window);
  }
  const ipc = found && found.messageHandlers && found.messageHandlers.ipc;
  probe.recovered = ipc && typeof ipc.postMessage === 'function' ? 'handler' : 'none';
  if (probe.recovered === 'handler') send(found.messageHandlers, window.name + ' recovered');
} catch (e) { probe.recovered = e.name; }
if (window.name === 'opaque-origin') {
  try { send(parent.webkit.messageHandlers, window.name + ' parent'); probe.parent = 'sent'; }
  catch (e) { probe.parent = e.name; }
}
parent.postMessage({ frame: window.name, probe }, '*');
)js";

constexpr const char *driver = R"js(
(async () => {
  const deadline = Date.now() + 20000;
  while (Object.keys(window.__probes).length < 2 && Date.now() < deadline)
    await new Promise((r) => setTimeout(r, 50));
  await invoke('report', { probes: window.__probes });
})();
)js";

TEST(Frames, OnlyTheTopFrameReachesTheCommandBridge) {
  const test::temp_dir home;
  shell_test::use_home(home);
  const shell_test::page_set pages{{"/index.html", index_html},
                                   {"/collect.js", collect_js},
                                   {"/frame.html", frame_html},
                                   {"/frame.js", frame_js}};
  shell::context ctx;
  ctx.product_name = "test";
  ctx.version = "1.0.0";
  ctx.identifier = "org.example.shell-frames";
  ctx.csp = {
      {"default-src", {"'self'"}}, {"script-src", {"'self'", "app:"}}, {"frame-src", {"'self'", "app:"}}};
  ctx.windows.push_back(
      shell::window_config{.label = "main", .url = "index.html", .title = "test", .visible = true});
  ctx.assets = pages.assets();

  std::vector<std::string> secrets;
  json probes;
  shell::builder builder;
  builder.args({"test"})
      .invoke_handler([&](shell::app &a, shell::invocation &inv) {
        if (inv.command == "secret") {
          secrets.push_back(inv.args.value("from", "?"));
          inv.reply.resolve("reached");
          return true;
        }
        if (inv.command != "report") return false;
        probes = inv.args.at("probes");
        inv.reply.resolve(nullptr);
        a.exit(0);
        return true;
      })
      .page_script(std::string(shell_test::invoke_js) + driver);
  auto built = builder.build(std::move(ctx));
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(shell_test::run_with_deadline(**built), 0) << "the page did not report in time";

  // Both frames ran their script, found no handler of their own, and the opaque one was
  // refused its parent's.
  EXPECT_EQ(probes,
            (json{{"same-origin", {{"own", "none"}, {"recovered", "none"}}},
                  {"opaque-origin", {{"own", "none"}, {"recovered", "none"}, {"parent", "SecurityError"}}}}));
  EXPECT_TRUE(secrets.empty()) << json(secrets).dump();
}

}  // namespace
