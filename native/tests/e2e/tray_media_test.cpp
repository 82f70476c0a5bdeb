// The real program's tray and media controls, driven the way this desktop drives them: a
// tray host and an MPRIS client (the archive's playerctl) on a private session bus.
#include <gtest/gtest.h>

#include "fakes/private_bus.hpp"
#include "program_run.hpp"

namespace {

using e2e::json;
using e2e::program_run;
using namespace std::chrono_literals;

// Lets the script act on an event as well as report it.
constexpr const char *react_on_events = R"js(
const reactions = [];
Object.defineProperty(window, '__shell_event', {
  configurable: true,
  get: () => (m) => { seeEvent(m); for (const r of reactions) r(m); },
  set: (f) => { pageDispatch = f; },
});
)js";

// NO_AT_BRIDGE=1 keeps GTK from reaching for the accessibility bus, which a private session bus
// need not offer.
std::vector<std::string> bus_env(const fakes::private_bus &bus) {
  return {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "NO_AT_BRIDGE=1"};
}

// Compares whole JSON values, so name and payload must both match. It counts what has been
// reported up to now and does not wait; callers first wait for the total they expect.
std::size_t count_events(program_run &run, const json &event) {
  std::size_t n = 0;
  for (const auto &e : run.all("event")) n += e == event ? 1 : 0;
  return n;
}

TEST(TrayInTheRealClient, TheHostReadsTheMenuItsClicksReachThePageAndQuitEnds) {
  fakes::private_bus bus;
  ASSERT_FALSE(bus.address().empty()) << "no private session bus";
  // The watcher is on the bus before the program starts, so the program finds a tray host when it
  // looks for one.
  fakes::tray_watcher watcher(bus.address());
  fakes::bus_client host(bus.address());
  const test::temp_dir home;
  // Reactions run after seeEvent, so the page handles a toggle only once it has passed the event
  // on. Its "playing" report follows the answer to tray_set_playing and carries that answer.
  program_run run(home, std::string(react_on_events) + R"js(
if (location.hash.startsWith('#mini')) {
  invoke('plugin:event|listen', { event: 'tray://action' }).then(() => report('mini', true));
} else (async () => {
  // A page that toggles playback on "toggle" tells the tray what it plays now.
  let playing = false;
  reactions.push(async (m) => {
    if (m.event !== 'tray://action' || m.payload !== 'toggle') return;
    playing = !playing;
    report('playing', await attempt('tray_set_playing', { playing }));
  });
  await invoke('plugin:event|listen', { event: 'tray://action' });
  await invoke('plugin:event|listen', { event: 'window://shown' });
  await invoke('open_mini_window', { height: 120, expanded: false, pinned: false });
  report('ready', true);
})();
)js",
                  {}, bus_env(bus));
  // "ready" comes after both listeners are registered and the mini window is asked for, and "mini"
  // after that window's own listener. Clicking before both could lose an event, or leave the check
  // that the mini window stays silent without meaning.
  ASSERT_TRUE(run.wait_for("ready")) << run.output();
  ASSERT_TRUE(run.wait_for("mini"));
  ASSERT_TRUE(watcher.wait_registered(1)) << run.output();
  const std::string item = watcher.registered().front();

  // Reads the menu from the program again on each call, so it can be polled for a changed label.
  const auto labels = [&] {
    std::vector<std::string> out;
    for (const auto &row : fakes::open_tray_menu(host, item))
      out.push_back(row.type == "separator" ? "-" : row.label);
    return out;
  };
  // The ids clicked below match the places in this list counted from 1, with the separator as 4: 1
  // toggles, 2 is next and 6 quits.
  EXPECT_EQ(labels(), (std::vector<std::string>{"پخش", "آهنگ بعدی", "آهنگ قبلی", "-", "نمایش برنامه",
                                                "خروج از برنامه"}));
  // An accepted call only shows that the program answered on the bus. What the click did is
  // checked through the events and reports of the page.
  const auto click = [&](int id) {
    auto clicked = host.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                             "(" + std::to_string(id) + ", 'clicked', <0>, uint32 0)");
    EXPECT_TRUE(clicked.ok()) << clicked.error;
  };

  click(2);
  const json next{{"event", "tray://action"}, {"payload", "next"}};
  ASSERT_TRUE(run.wait_count("event", 1));
  click(1);
  ASSERT_TRUE(run.wait_for("playing"));
  EXPECT_EQ(*run.wait_for("playing"), (json{{"ok", nullptr}}));
  // The label is polled because the menu may change a little after the command has answered the
  // page.
  EXPECT_TRUE(host.pump_until([&] { return labels().front() == "مکث"; }))
      << "the toggle offers pause while playing";
  click(1);
  // The first toggle has already left one report, so the second click is proved only by a count of
  // 2.
  ASSERT_TRUE(run.wait_count("playing", 2));
  EXPECT_TRUE(host.pump_until([&] { return labels().front() == "پخش"; }));

  // A right click opens the menu (read above) and shows nothing; a left click shows the window.
  EXPECT_TRUE(
      host.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", "(5, 5)").ok());
  EXPECT_TRUE(
      host.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "(5, 5)").ok());
  const json shown{{"event", "window://shown"}, {"payload", nullptr}};
  // Four events in all by now: next, two toggles and the shown window.
  ASSERT_TRUE(run.wait_count("event", 4));
  // "next" was clicked once, so a second copy would come from another listener. The toggle could
  // not show this as simply, as it was clicked twice.
  EXPECT_EQ(count_events(run, next), 1U) << "the mini window hears nothing";
  EXPECT_EQ(count_events(run, shown), 1U);

  click(6);
  // The clock starts after the click call has returned, when the program's own wait may already be
  // running. The bound of 1900 ms leaves 100 ms for that.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.wait_count("event", 5));
  EXPECT_EQ(run.all("event").back(), (json{{"event", "tray://action"}, {"payload", "quit"}}));
  const auto ended = run.wait_exit(20s);
  const auto after = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(ended) << "the program did not end after quit";
  // A program killed by a signal also counts as ended, so a normal exit is checked before its
  // status is read.
  ASSERT_TRUE(WIFEXITED(*ended));
  EXPECT_EQ(WEXITSTATUS(*ended), 0);
  EXPECT_GE(after, 1900ms) << "the page has two seconds for its own quit";
}

// Hides the window and asks whether it is visible. A minimised window still answers true, a hidden
// one false, which is how the rows tell the two apart.
TEST(TrayInTheRealClient, HidingMinimisesInsteadWhenNoTrayHostCouldTakeTheWindowBack) {
  constexpr const char *script = R"js(
(async () => {
  await invoke('plugin:window|hide', {});
  report('visible', await invoke('plugin:window|is_visible', {}));
})();
)js";
  fakes::private_bus bus;
  ASSERT_FALSE(bus.address().empty());
  fakes::tray_watcher watcher(bus.address());
  fakes::private_bus empty_bus;
  struct row {
    const char *name;
    std::vector<std::string> env;
    bool visible;
    std::vector<std::string> warnings;  // in the log
  };
  // A bus without a host costs only the tray, so one warning is expected. With no bus the media
  // controls go too, which gives the second.
  const row cases[] = {
      {"a tray host", bus_env(bus), false, {}},
      {"a bus without a tray host",
       bus_env(empty_bus),
       true,
       {"tray unavailable: there is no tray host on the session bus"}},
      {"no bus",
       {},
       true,
       {"tray unavailable: there is no session bus", "media controls unavailable: there is no session bus"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const test::temp_dir home;
    auto env = c.env;
    // Each row has a log directory of its own, so a warning from an earlier row cannot satisfy or
    // fail a later one.
    env.push_back("LOCALAPPDATA=" + (home / "local").string());
    program_run run(home, script, {}, env);
    const auto visible = run.wait_for("visible");
    ASSERT_TRUE(visible) << run.output();
    EXPECT_EQ(*visible, c.visible);
    // The program is stopped before its log is read, so the file is no longer being written.
    run.terminate();
    std::ifstream in(home / "local" / "DoderiZirir" / "logs" / "tarnel.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A row without warnings rejects any app_lib warning, not just the tray ones. The other rows
    // require their listed texts and allow more.
    if (c.warnings.empty()) {
      EXPECT_EQ(log.find("[WARN] app_lib: "), std::string::npos) << log;
    }
    for (const auto &w : c.warnings) EXPECT_NE(log.find("[WARN] app_lib: " + w), std::string::npos) << log;
  }
}

TEST(MediaKeysInTheRealClient, AnMprisClientReadsTheTrackAndDrivesThePage) {
  fakes::private_bus bus;
  ASSERT_FALSE(bus.address().empty()) << "no private session bus";
  fakes::bus_client client(bus.address());
  const test::temp_dir home;
  // Sends a good state, two bad ones and the good one again, so that playerctl later reads known
  // values. The timer then repeats the same state every 300 ms, with the position always at 30 s
  // and playing always true.
  program_run run(home, R"js(
(async () => {
  await invoke('plugin:event|listen', { event: 'media-control' });
  const state = { title: 'Gol-e Sangam', artist: 'Banan', cover_url: 'https://CDN.dzmedia.net/c/1.jpg',
                  duration_sec: 180, position_sec: 30, playing: true };
  report('updated', await attempt('media_update', { state }));
  report('hostile', [
    await attempt('media_update', { state: { ...state, title: 'x'.repeat(1 << 20), cover_url: 'file:///etc/passwd',
                                             duration_sec: 1e308, position_sec: -5 } }),
    await attempt('media_update', { state: [state.title, state.artist, null, 180, 30] }),
  ]);
  report('updated again', await attempt('media_update', { state }));
  // Keeps telling the native side where it is, as a playing front end does.
  setInterval(async () => {
    report('tick', [await attempt('media_update', { state }), await attempt('tray_set_playing', { playing: true })]);
  }, 300);
})();
)js",
                  {}, bus_env(bus));
  ASSERT_TRUE(run.wait_for("updated again")) << run.output();
  EXPECT_EQ(*run.wait_for("updated"), (json{{"ok", nullptr}}));
  // An object with a huge title, a file cover, an extreme duration and a negative position is
  // accepted without an error. The array is refused because it has five elements for six fields.
  const auto hostile = *run.wait_for("hostile");
  EXPECT_EQ(hostile[0], (json{{"ok", nullptr}}));
  EXPECT_EQ(hostile[1], (json{{"err",
                               "invalid args `state` for command `media_update`: invalid length 5, expected "
                               "struct MediaState with 6 elements"}}));
  // The commands may answer before the player's name is on the bus, and playerctl would find no
  // player until then.
  ASSERT_TRUE(client.pump_until([&] { return client.has_owner("org.mpris.MediaPlayer2.doderi_zirir"); }));

  const std::vector<std::string> tool_env = {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
  const auto playerctl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"playerctl", "--player=doderi_zirir"});
    return e2e::run_tool(std::move(args), tool_env);
  };
  // MPRIS gives lengths in microseconds, so 180 s reads as 180000000.
  const auto [read, shown] =
      playerctl({"metadata", "--format",
                 "{{xesam:title}}|{{xesam:artist}}|{{mpris:artUrl}}|{{mpris:length}}|{{status}}"});
  ASSERT_EQ(read, 0) << "is playerctl installed (./dev setup)?";
  EXPECT_EQ(shown, "Gol-e Sangam|Banan|https://CDN.dzmedia.net/c/1.jpg|180000000|Playing\n");

  std::size_t events = 0;
  // Each press must add one event, and the newest one is its answer. The expected count grows even
  // when no event comes, so one missing event makes the later presses fail as well. The text "no
  // event" matches none of the expected payloads.
  const auto press = [&](std::vector<std::string> args) -> json {
    EXPECT_EQ(playerctl(args).first, 0) << args.front();
    if (!run.wait_count("event", ++events)) return "no event";
    return run.all("event").back().at("payload");
  };
  EXPECT_EQ(press({"play"}), "play");
  EXPECT_EQ(press({"pause"}), "pause");
  // The page ignores the earlier pause and keeps reporting that it plays, so the toggle still
  // means pause.
  EXPECT_EQ(press({"play-pause"}), "pause") << "the play/pause key pauses while playing";
  EXPECT_EQ(press({"next"}), "next");
  EXPECT_EQ(press({"previous"}), "previous");
  EXPECT_EQ(press({"stop"}), "pause");
  EXPECT_EQ(press({"position", "42"}), (json{{"seek", 42.0}}));
  // The page puts the position back to 30 s on each tick, so 5 s forward gives about 35. Counting
  // from the 42 s set just before would give 47, which the upper bound rejects.
  const json relative = press({"position", "5+"});
  ASSERT_TRUE(relative.contains("seek")) << relative;
  EXPECT_GE(relative["seek"].get<double>(), 35.0);
  EXPECT_LT(relative["seek"].get<double>(), 45.0) << "from where the page last put it, 30 s";

  // Losing the session bus leaves the client working: both commands still answer.
  ASSERT_TRUE(run.wait_count("tick", 1));
  bus.stop();
  // Counted after the bus has stopped. A tick already under way could still carry answers from
  // before, so three more are awaited and the last is checked.
  const std::size_t before = run.all("tick").size();
  ASSERT_TRUE(run.wait_count("tick", before + 3)) << run.output();
  EXPECT_EQ(run.all("tick").back(), json::array({json{{"ok", nullptr}}, json{{"ok", nullptr}}}));
}

}  // namespace
