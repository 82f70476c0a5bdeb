// The real program's desktop integration reached from its page: start with the system, the
// clipboard, toasts without a notification service, the mini player and the snap command.
#include <gtest/gtest.h>

#include "fakes/notification_service.hpp"
#include "program_run.hpp"

namespace {

using e2e::json;
using e2e::program_run;
namespace fs = std::filesystem;

// Searches the whole throw-away home by file name, so callers need not know the registry's folder.
// With no such file the result is empty text, on which a later `find` gives `npos` and fails an
// expectation instead of throwing. Iteration order is unspecified, so the result is only definite
// while one such file exists.
std::string registry_text(const test::temp_dir &home) {
  for (const auto &e : fs::recursive_directory_iterator(home.path()))
    if (e.path().filename() == "registry.json") {
      std::ifstream in(e.path(), std::ios::binary);
      return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  return {};
}

}  // namespace

// The same script runs in the main page and in the mini page, told apart by the address hash.
// Without that branch the mini page would issue all these commands itself.
TEST(Desktop, CommandsAnswerFromThePageInTheRealClient) {
  const test::temp_dir home;
  program_run run(home, R"js(
if (location.hash.startsWith('#mini')) {
  report('mini', location.hash);
} else (async () => {
  const out = {};
  out.autostart_on = await attempt('autostart_set', { enabled: true });
  out.autostart_bad = await attempt('autostart_set', { enabled: 'yes' });
  out.clipboard = await attempt('clipboard_text', {});
  out.toast = await attempt('notify_toast', { title: 't', body: 'b', path: '' });
  out.mini = await attempt('open_mini_window', { x: null, height: 504, expanded: true, pinned: true, light: true });
  out.mini_again = await attempt('open_mini_window', { x: 1, y: 1, height: 120, expanded: false, pinned: false });
  out.mini_bad = await attempt('open_mini_window', { height: 120, expanded: 1, pinned: false });
  out.snap = await attempt('show_snap_overlay', {});
  report('desktop', out);
})();
)js",
                  {});
  // The page awaits its commands one by one and reports once, after the last answer.
  const auto out = run.wait_for("desktop");
  ASSERT_TRUE(out) << "the page never reported";
  const auto ok = [](json v) { return json{{"ok", std::move(v)}}; };
  // Answers hold a single member, `ok` with the value or `err` with the message, so a success
  // without a value is `{"ok": null}` and cannot be mistaken for a refusal.
  const auto err = [](json v) { return json{{"err", std::move(v)}}; };
  const std::pair<const char *, json> rows[] = {
      {"autostart_on", ok(nullptr)},
      {"autostart_bad", err("invalid args `enabled` for command `autostart_set`: invalid type: string "
                            "\"yes\", expected a boolean")},
      {"clipboard", ok(nullptr)},  // the throw-away display's clipboard is empty
      {"toast", err("notifications are unavailable: there is no session bus")},
      {"mini", ok(nullptr)},
      {"mini_again", ok(nullptr)},
      {"mini_bad", err("invalid args `expanded` for command `open_mini_window`: invalid type: integer `1`, "
                       "expected a boolean")},
      {"snap", ok(nullptr)},
  };
  for (const auto &[key, expected] : rows) {
    SCOPED_TRACE(key);
    EXPECT_EQ((*out)[key], expected);
  }

  // The second call only focused the open window: one mini page, with the first call's layout.
  const auto mini = run.wait_for("mini");
  ASSERT_TRUE(mini);
  // The second call asked for false in both places, so a new layout would show in this hash.
  // `light: true` leaves no trace in it.
  EXPECT_EQ(*mini, "#mini?expanded=1&pinned=1");
  EXPECT_EQ(run.all("mini").size(), 1U);

  const std::string exe = fs::canonical(e2e::program).string();
  // The registry value is a command line with the program's path in quotes, and the file is
  // searched as raw JSON, where each quote has a backslash before it. The refused `autostart_bad`
  // call ran after the good one, so this also shows that it did not remove the entry.
  EXPECT_NE(registry_text(home).find("\\\"" + exe + "\\\" --minimised"), std::string::npos)
      << registry_text(home);
}

// Both listeners are awaited before the toast is sent, so no event can slip past them. Starting
// with `--minimised` matters too: the main window must not be shown until the toast is activated.
TEST(Desktop, ActivatingAToastShowsTheMainWindowThenOpensItsPath) {
  fakes::notification_service service;
  ASSERT_FALSE(service.address().empty()) << "no private session bus";
  const test::temp_dir home;
  program_run run(home, R"js(
(async () => {
  await invoke('plugin:event|listen', { event: 'window://shown' });
  await invoke('plugin:event|listen', { event: 'toast://open' });
  report('toast', await attempt('notify_toast', { title: 'New notice', body: 'Body', path: '' }));
})();
)js",
                  {"--minimised"}, {"DBUS_SESSION_BUS_ADDRESS=" + service.address(), "NO_AT_BRIDGE=1"});
  const auto toast = run.wait_for("toast");
  ASSERT_TRUE(toast);
  EXPECT_EQ(*toast, (json{{"ok", nullptr}}));
  const auto shown = service.last();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->app, "com.tarnel.music.desktop");
  EXPECT_EQ(shown->title, "New notice");
  EXPECT_EQ(shown->body, "Body");
  EXPECT_EQ(shown->actions, "default|");
  EXPECT_TRUE(run.all("event").empty());

  // The check just above found no events, so the two awaited next come from this click. It names
  // the `default` action that the toast was sent with.
  service.click(7, "default");
  ASSERT_TRUE(run.wait_count("event", 2));
  const auto events = run.all("event");
  // The order counts: the window is shown before the page is told to open the path. The empty path
  // still arrives, as an empty text payload and not as null.
  EXPECT_EQ(events[0], (json{{"event", "window://shown"}, {"payload", nullptr}}));
  EXPECT_EQ(events[1], (json{{"event", "toast://open"}, {"payload", ""}}));
}

TEST(Desktop, StartsAndAnswersWithADamagedRegistryFile) {
  // This is raw text put into a JSON file, where a backslash is written twice: the parsed key has
  // single ones.
  const std::string run_key = R"("software\\microsoft\\windows\\currentversion\\run")";
  // The two rows differ in depth of damage. In the first only one value is bad, `data` being a
  // number, and enabling succeeds. In the second the key itself is an array, and enabling answers
  // an error.
  struct {
    const char *name;
    std::string file;
    json enable;  // what turning start with the system on answers
  } const rows[] = {
      // The start-up repair reads this very value.
      {"type not text",
       R"({"HKEY_CURRENT_USER": {)" + run_key + R"(: {"doderi zirir": {"type": 5, "data": 1}}}})",
       json{{"ok", nullptr}}},
      {"key not a map", R"({"HKEY_CURRENT_USER": {)" + run_key + R"(: []}})",
       json{{"err", "damaged registry file"}}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const test::temp_dir home;
    fs::create_directories(home / "config" / "platform-registry");
    // The file has to be complete before the program starts, as start-up reads it. The unnamed
    // stream closes, and so flushes, at the end of this statement.
    std::ofstream(home / "config" / "platform-registry" / "registry.json") << r.file;
    program_run run(home, R"js(
(async () => { report('enable', await attempt('autostart_set', { enabled: true })); })();
)js",
                    {});
    const auto enable = run.wait_for("enable");
    ASSERT_TRUE(enable) << "the program did not start";
    EXPECT_EQ(*enable, r.enable);
  }
}
