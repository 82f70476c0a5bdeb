// Both windows of the real context on a display: each page may call exactly what the
// permission set grants its window, and the application's own commands from either.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/context.hpp"
#include "shell/app.hpp"
#include "shell/http_client.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;

constexpr const char *driver = R"js(
(async () => {
  const invoke = async (cmd, args) => {
    const r = JSON.parse(await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })));
    if ('ok' in r) return r.ok;
    throw r.err;
  };
  const attempt = async (cmd, args) => { try { await invoke(cmd, args); return 'ok'; } catch (e) { return e; } };
  const size = { width: 360, height: 504 };
  const calls = [
    ['plugin:event|listen', { event: 'x' }], ['plugin:event|emit', { event: 'x', payload: 1 }],
    ['plugin:window|set_always_on_top', { value: true }], ['plugin:window|set_size', { value: size }],
    ['plugin:window|minimize', {}], ['plugin:http|fetch', {}], ['plugin:opener|open_url', { url: 'https://example.com' }],
    ['plugin:window|toggle_maximize', {}], ['plugin:window|is_maximized', {}], ['app_command', {}],
    // window commands name their target: only the caller's own window is reachable
    ['own label', 'plugin:window|set_size', { label: window.__shell_meta.window, value: size }],
    ['main label', 'plugin:window|set_size', { label: 'main', value: size }],
    ['main label', 'plugin:window|set_always_on_top', { label: 'main', value: true }],
    ['main label', 'plugin:window|is_maximized', { label: 'main' }],
    ['mini label', 'plugin:window|is_maximized', { label: 'mini' }],
    ['bad label', 'plugin:window|is_maximized', { label: 7 }],
    // numbers beyond what a window can be are clamped; no number a page sends reaches GTK raw
    ['huge size', 'plugin:window|set_size', { value: { width: 1e300, height: 1e23 } }],
    ['tiny size', 'plugin:window|set_size', { value: { width: -5, height: 0.2 } }],
    ['size of text', 'plugin:window|set_size', { value: { width: '360', height: 504 } }],
    ['huge point', 'plugin:window|monitor_from_point', { x: 1e300, y: -1e300 }],
  ];
  const answers = {};
  for (const call of calls) {
    const [key, cmd, args] = call.length === 3 ? call : [call[0], call[0], call[1]];
    answers[key + ' ' + cmd] = await attempt(cmd, args);
  }
  await invoke('report', { window: window.__shell_meta.window, answers });
})();
)js";

TEST(WindowPermissions, EachPageMayCallWhatItsWindowIsGranted) {
  const test::temp_dir home;
  setenv("HOME", home.path().c_str(), 1);
  for (const char *var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    setenv(var, (home.path() / var).c_str(), 1);

  std::map<std::string, json> reports;
  shell::builder builder;
  shell::http::install(builder, {});
  builder.args({"test"})
      .setup([](shell::app &a) {
        ASSERT_TRUE(a.create_window(*a.ctx().window("mini")).has_value());
        (void)a.show_window("main");
      })
      .invoke_handler([&](shell::app &a, shell::invocation &inv) {
        if (inv.command == "app_command") {
          inv.reply.resolve(inv.window);
          return true;
        }
        if (inv.command != "report") return false;
        reports[inv.args.at("window").get<std::string>()] = inv.args.at("answers");
        inv.reply.resolve(nullptr);
        if (reports.size() == 2) a.exit(0);
        return true;
      })
      .page_script(driver);
  auto built = builder.build(app_config::build_app_context());
  ASSERT_TRUE(built.has_value()) << built.error();
  auto &app = **built;
  std::mutex mutex;
  std::condition_variable finished;
  bool over = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return over; })) app.exit(2);
  });
  const int code = app.run();
  {
    const std::lock_guard lock(mutex);
    over = true;
  }
  finished.notify_one();
  watchdog.join();
  ASSERT_EQ(code, 0) << "the pages did not report in time";

  const auto refused = [](const char *name) {
    return json(std::string("Command ") + name + " not allowed by ACL");
  };
  struct row {
    const char *window, *command;
    json answer;
  };
  const row cases[] = {
      {"mini", "plugin:event|listen", "ok"},
      {"mini", "plugin:event|emit", "ok"},
      {"mini", "plugin:window|set_always_on_top", "ok"},
      {"mini", "plugin:window|set_size", "ok"},
      {"mini", "plugin:window|minimize", refused("plugin:window|minimize")},
      {"mini", "plugin:http|fetch", refused("plugin:http|fetch")},
      {"mini", "plugin:opener|open_url", refused("plugin:opener|open_url")},
      {"mini", "plugin:window|toggle_maximize", refused("plugin:window|toggle_maximize")},
      {"mini", "app_command", "ok"},
      {"main", "plugin:event|listen", "ok"},
      {"main", "plugin:window|toggle_maximize", "ok"},
      {"main", "plugin:window|is_maximized", "ok"},
      {"main", "plugin:window|set_always_on_top", refused("plugin:window|set_always_on_top")},
      {"main", "plugin:window|set_size", refused("plugin:window|set_size")},
      {"main", "plugin:http|fetch",  // granted: the plugin reads its arguments
       "invalid args `url` for command `plugin:http|fetch`: command plugin:http|fetch missing required key "
       "url"},
      {"main", "app_command", "ok"},
  };
  const auto other_window = [](const char *name, const char *label) {
    return json(std::string("Command ") + name + " not allowed on another window (" + label + ")");
  };
  const row targets[] = {
      {"mini", "own label plugin:window|set_size", "ok"},
      {"mini", "main label plugin:window|set_size", other_window("plugin:window|set_size", "main")},
      {"mini", "main label plugin:window|set_always_on_top",
       other_window("plugin:window|set_always_on_top", "main")},
      {"main", "main label plugin:window|is_maximized", "ok"},
      {"main", "mini label plugin:window|is_maximized", other_window("plugin:window|is_maximized", "mini")},
      {"main", "bad label plugin:window|is_maximized",
       "invalid args `label` for command `plugin:window|is_maximized`: invalid type: integer `7`, expected a "
       "string"},
      {"mini", "huge size plugin:window|set_size", "ok"},
      {"mini", "tiny size plugin:window|set_size", "ok"},
      {"mini", "size of text plugin:window|set_size",
       "invalid args `value` for command `plugin:window|set_size`: invalid type: map, expected a size "
       "{width, "
       "height}"},
      {"main", "huge point plugin:window|monitor_from_point", "ok"},
      {"main", "main label plugin:window|set_size", refused("plugin:window|set_size")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    EXPECT_EQ(reports[c.window][std::string(c.command) + " " + c.command], c.answer);
  }
  for (const auto &c : targets) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    EXPECT_EQ(reports[c.window][c.command], c.answer);
  }
}

}  // namespace
