// The tray icon as a tray host on a private session bus reads and drives it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/private_bus.hpp"
#include "platform/tray.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char *item_path = "/StatusNotifierItem";
constexpr const char *item_interface = "org.kde.StatusNotifierItem";
// The item's Menu property must name this path, since that is how a host gets from the icon to its
// menu.
constexpr const char *menu_path = "/MenuBar";
constexpr const char *menu_interface = "com.canonical.dbusmenu";

// The order matters: hosts address rows by numbers counted from 1, so "toggle" is 1, "next" 2, the
// separator 3 and "quit_now" 4. The clicks in the tests use these numbers.
std::vector<platform::tray_menu_item> menu() {
  const auto item = [](const char *id, const char *text) {
    return platform::tray_menu_item{.id = id, .text = text, .enabled = true, .separator = false};
  };
  return {item("toggle", "پخش"), item("next", "آهنگ بعدی"),
          platform::tray_menu_item{.id = {}, .text = {}, .enabled = true, .separator = true},
          item("quit_now", "خروج_از برنامه")};
}

class TraySni : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << "no private session bus";
    // The watcher must be on the bus before an icon is made, because creating one without a tray
    // host fails.
    ASSERT_TRUE(watcher.ready());
    ASSERT_TRUE(host.connected());
  }

  // The handlers only record what reaches them, so the tests can check order and number. Without
  // an argument the icon has no picture.
  platform::result<std::unique_ptr<platform::tray_icon>> make(std::optional<platform::tray_image> icon = {}) {
    return platform::create_tray_icon(platform::tray_options{
        .id = "main",
        .tooltip = "Doderi Zirir",
        .menu = menu(),
        .menu_on_left_click = false,
        .on_menu = [this](std::string_view id) { chosen.emplace_back(id); },
        .on_icon = [this](const platform::tray_icon_event &e) { events.push_back(e); },
        .icon = std::move(icon),
        .bus_address = bus.address(),
    });
  }

  // The item's bus name, once the watcher has it.
  std::string registered_item() {
    // EXPECT rather than ASSERT, because gtest's fatal asserts work only in functions that return
    // nothing. If nothing registered, the caller gets an empty name.
    EXPECT_TRUE(watcher.wait_registered(1));
    const auto names = watcher.registered();
    return names.empty() ? std::string() : names.front();
  }

  // Declared first because the watcher and the host take their address from it as they are built.
  fakes::private_bus bus;
  fakes::tray_watcher watcher{bus.address()};
  fakes::bus_client host{bus.address()};
  std::vector<std::string> chosen;
  std::vector<platform::tray_icon_event> events;
};

TEST_F(TraySni, RegistersWithTheWatcherAndShowsItsTooltipAndIcon) {
  // Two pixels: opaque red, half-transparent blue.
  auto tray = make(platform::tray_image{.width = 2, .height = 1, .rgba = {255, 0, 0, 255, 0, 0, 255, 128}});
  ASSERT_TRUE(tray) << tray.error().message;
  const std::string item = registered_item();
  // Only the prefix is fixed here; the tests take the full name from the watcher.
  ASSERT_TRUE(item.starts_with("org.kde.StatusNotifierItem-")) << item;

  const auto text = [&](const char *name) {
    auto v = host.property(item, item_path, item_interface, name);
    return v ? std::string(g_variant_get_string(v.get(), nullptr)) : std::string("<none>");
  };
  EXPECT_EQ(text("Id"), "main");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("Menu"), menu_path);
  auto is_menu = host.property(item, item_path, item_interface, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get())) << "a left click must reach the item";
  auto tip = host.property(item, item_path, item_interface, "ToolTip");
  ASSERT_TRUE(tip);
  const gchar *title = nullptr;
  // Null skips a field, so only the third one, the title, is taken. It is borrowed from `tip` and
  // not freed.
  g_variant_get(tip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  EXPECT_STREQ(title, "Doderi Zirir");

  auto pixmaps = host.property(item, item_path, item_interface, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1U);
  const fakes::variant_ptr first(g_variant_get_child_value(pixmaps.get(), 0));
  gint32 w = 0, h = 0;
  GVariant *bytes = nullptr;
  // The "@ay" format hands out a reference of its own, which the unref at the end of the test
  // gives back.
  g_variant_get(first.get(), "(ii@ay)", &w, &h, &bytes);
  gsize n = 0;
  const auto *argb = static_cast<const std::uint8_t *>(g_variant_get_fixed_array(bytes, &n, 1));
  // RGBA goes in and ARGB comes out: 0, 0, 255, 128 turns into 128, 0, 0, 255. The blue stays at
  // 255, so colours are not scaled by their opacity.
  EXPECT_EQ(std::vector<std::uint8_t>(argb, argb + n),
            (std::vector<std::uint8_t>{255, 255, 0, 0, 128, 0, 0, 255}));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  g_variant_unref(bytes);
}

TEST_F(TraySni, TheHostReadsTheMenuAndItsClicksReachTheHandlers) {
  auto tray = make();
  ASSERT_TRUE(tray) << tray.error().message;
  const std::string item = registered_item();
  auto no_icon = host.property(item, item_path, item_interface, "IconPixmap");
  ASSERT_TRUE(no_icon);
  // Without a picture the property is still there and holds an empty list.
  EXPECT_EQ(g_variant_n_children(no_icon.get()), 0U);

  const auto rows = fakes::open_tray_menu(host, item);
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[0].label, "پخش");
  EXPECT_EQ(rows[1].label, "آهنگ بعدی");
  EXPECT_EQ(rows[2].type, "separator");
  // Menu hosts take a single underscore as the mark of an access key, so the one in the text has
  // to arrive doubled.
  EXPECT_EQ(rows[3].label, "خروج__از برنامه") << "an underscore is not a mnemonic";
  for (const auto &r : rows) EXPECT_TRUE(r.enabled);

  EXPECT_TRUE(host.call(item, menu_path, menu_interface, "Event", "(2, 'clicked', <0>, uint32 0)").ok());
  // Other events on a row, and a click on the separator below, are answered without an error but
  // choose nothing.
  EXPECT_TRUE(host.call(item, menu_path, menu_interface, "Event", "(2, 'hovered', <0>, uint32 0)").ok());
  EXPECT_TRUE(host.call(item, menu_path, menu_interface, "Event", "(3, 'clicked', <0>, uint32 0)").ok());
  // Row 9 does not exist, yet the group call succeeds and row 4 is still carried out. A single
  // Event for an unknown row is an error instead.
  auto group = host.call(item, menu_path, menu_interface, "EventGroup",
                         "([(4, 'clicked', <0>, uint32 0), (9, 'clicked', <0>, uint32 0)],)");
  ASSERT_TRUE(group.ok()) << group.error;
  EXPECT_EQ(chosen, (std::vector<std::string>{"next", "quit_now"})) << "a separator is not chosen";

  // Left click, right click, middle click, scroll.
  for (const char *method : {"Activate", "ContextMenu", "SecondaryActivate"})
    EXPECT_TRUE(host.call(item, item_path, item_interface, method, "(10, 20)").ok()) << method;
  EXPECT_TRUE(host.call(item, item_path, item_interface, "Scroll", "(1, 'vertical')").ok());
  // Three clicks give three events; the scroll is answered but adds none.
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].button, platform::tray_mouse_button::left);
  // A host reports a click as one call, and it arrives as a single event for the released button.
  EXPECT_EQ(events[0].state, platform::tray_button_state::up);
  EXPECT_EQ(events[0].x, 10);
  EXPECT_EQ(events[1].button, platform::tray_mouse_button::right);
  EXPECT_EQ(events[2].button, platform::tray_mouse_button::middle);
}

TEST_F(TraySni, ChangedTextsAreAnnouncedOnceAndReadBack) {
  auto tray = make();
  ASSERT_TRUE(tray) << tray.error().message;
  const std::string item = registered_item();
  // Set up before the first change, so that the announcement cannot be missed.
  host.watch(menu_interface, "ItemsPropertiesUpdated");

  ASSERT_TRUE((*tray)->set_item_text("toggle", "مکث"));
  ASSERT_TRUE((*tray)->set_item_text("toggle", "مکث"));
  // Items are addressed by the id given in menu(), and an unknown one is reported rather than
  // ignored.
  EXPECT_EQ((*tray)->set_item_text("nothing", "x").error().kind, platform::error_kind::not_found);
  EXPECT_EQ(fakes::open_tray_menu(host, item)[0].label, "مکث");
  // Leaves time for a second announcement to arrive, so that the count below would notice it.
  host.pump_for(100ms);
  ASSERT_EQ(host.signals().size(), 1U) << "the same text again changes nothing";
  EXPECT_NE(host.signals()[0].find("'label': <'مکث'>"), std::string::npos) << host.signals()[0];
}

TEST_F(TraySni, CallsOfTheWrongShapeGetErrorsAndTheIconStays) {
  auto tray = make();
  ASSERT_TRUE(tray) << tray.error().message;
  const std::string item = registered_item();
  struct row {
    const char *path, *interface, *method, *parameters, *error;
  };
  // Besides wrong types and missing arguments, some rows have the right shape but name a row or
  // property that does not exist; these count as InvalidArgs too. Only the unknown method gets its
  // own error.
  const row cases[] = {
      {item_path, item_interface, "Activate", "('left', 'up')", "org.freedesktop.DBus.Error.InvalidArgs"},
      {item_path, item_interface, "Activate", "", "org.freedesktop.DBus.Error.InvalidArgs"},
      {menu_path, menu_interface, "Event", "(1, 'clicked')", "org.freedesktop.DBus.Error.InvalidArgs"},
      {menu_path, menu_interface, "GetLayout", "(0, -1, 'label')", "org.freedesktop.DBus.Error.InvalidArgs"},
      {menu_path, menu_interface, "Event", "(77, 'clicked', <0>, uint32 0)",
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {menu_path, menu_interface, "GetLayout", "(77, -1, @as [])", "org.freedesktop.DBus.Error.InvalidArgs"},
      {menu_path, menu_interface, "GetProperty", "(1, 'no-such')", "org.freedesktop.DBus.Error.InvalidArgs"},
      {item_path, item_interface, "Explode", "", "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.parameters);
    auto got = host.call(item, c.path, c.interface, c.method, c.parameters);
    EXPECT_FALSE(got.ok());
    EXPECT_TRUE(got.error.starts_with(c.error)) << got.error;
  }
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(events.empty());
  // After all the refused calls the item must still answer and show its full menu.
  EXPECT_EQ(fakes::open_tray_menu(host, item).size(), 4U);
}

TEST_F(TraySni, RegistersAgainWithANewWatcherAndOutlivesItsBus) {
  auto tray = make();
  ASSERT_TRUE(tray) << tray.error().message;
  ASSERT_TRUE(watcher.wait_registered(1));
  // The icon registered with the first watcher; a host that comes back knows nothing of it until
  // it registers again, which adds the second entry awaited below.
  watcher.restart();
  // The item hears of the new watcher on its main loop.
  EXPECT_TRUE(host.pump_until([&] { return watcher.registered().size() >= 2; }));

  bus.stop();
  host.pump_for(100ms);
  // With the bus gone the change can reach nobody, but it still has to succeed.
  EXPECT_TRUE((*tray)->set_item_text("toggle", "مکث"));
  // Destroys the icon here, while the test runs, to show that this works without a bus.
  tray->reset();
}

// Not a TraySni test, because that fixture brings a watcher and the first case needs a bus without
// one.
TEST(TraySniUnavailable, FailsWithoutABusOrATrayHost) {
  fakes::private_bus bus;
  ASSERT_FALSE(bus.address().empty());
  // A socket that takes the connection and never speaks.
  const std::string mute =
      (std::filesystem::temp_directory_path() / ("mute-bus-" + std::to_string(getpid()))).string();
  // The system completes connections to a listening socket even if nobody accepts them, so the
  // client connects and then waits for a reply that never comes.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  // One byte is held back so that the path keeps its terminating zero from the initialisation
  // above.
  mute.copy(at.sun_path, sizeof at.sun_path - 1);
  // A file left behind under the same name would make the bind fail.
  unlink(mute.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  ASSERT_EQ(listen(fd, 4), 0);

  struct row {
    const char *name;
    std::string address;
    // Null where the wording is left open; then only the kind of the error is checked.
    const char *message;
  };
  const row cases[] = {
      {"a bus without a watcher", bus.address(), "there is no tray host on the session bus"},
      {"a bus that never answers", "unix:path=" + mute, "the session bus did not answer"},
      {"no bus at all", "unix:path=/nonexistent/bus", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The short limit is what ends the case of the bus that never answers.
    auto tray = platform::create_tray_icon(platform::tray_options{.id = "main",
                                                                  .tooltip = "t",
                                                                  .menu = menu(),
                                                                  .menu_on_left_click = false,
                                                                  .on_menu = {},
                                                                  .on_icon = {},
                                                                  .icon = {},
                                                                  .bus_address = c.address,
                                                                  .timeout = 300ms});
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error().kind, platform::error_kind::unavailable);
    if (c.message != nullptr) {
      EXPECT_EQ(tray.error().message, c.message);
    }
  }
  close(fd);
  // Closing the socket does not remove its file, so that is done separately.
  unlink(mute.c_str());
}

}  // namespace
