// The media controls as an MPRIS client on a private session bus reads and drives them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/private_bus.hpp"
#include "platform/media_transport.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char *path = "/org/mpris/MediaPlayer2";
constexpr const char *player = "org.mpris.MediaPlayer2.Player";
// The tail after the MPRIS prefix is the identifier that make() passes, so the two have to change
// together.
constexpr const char *name = "org.mpris.MediaPlayer2.doderi_zirir";

class MprisControls : public ::testing::Test {
protected:
  // A fatal failure in here makes gtest skip the test body, so the tests use `controls` without
  // checking it for null.
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << "no private session bus";
    auto made = make();
    ASSERT_TRUE(made) << made.error().message;
    controls = std::move(*made);
    ASSERT_FALSE(client.has_owner(name)) << "the name is claimed only once a handler is attached";
    // The handlers only record. Tests compare whole vectors, which shows wrong order and surplus
    // calls as well as missing ones.
    ASSERT_TRUE(controls->attach(platform::media_handler{
        .on_button = [this](platform::media_button b) { buttons.push_back(b); },
        .on_seek = [this](std::int64_t p) { seeks.push_back(p); },
    }));
    ASSERT_TRUE(client.has_owner(name));
  }

  // Two calls ask for the same name on the same bus, which is how a test gets two players
  // competing for it.
  platform::result<std::unique_ptr<platform::media_transport_controls>> make() {
    return platform::create_media_transport_controls(
        platform::media_transport_options{.display_name = "Doderi Zirir",
                                          .identifier = "doderi_zirir",
                                          .window = 7,
                                          .bus_address = bus.address()});
  }

  fakes::variant_ptr property(const char *key) { return client.property(name, path, player, key); }
  std::string text(const char *key) {
    auto v = property(key);
    return v ? g_variant_get_string(v.get(), nullptr) : "<none>";
  }
  // `parameters` is a tuple in GVariant text form. A tuple of one needs its trailing comma, as in
  // "(int64 10000000,)".
  fakes::call_result call(const char *method, const std::string &parameters = {}) {
    return client.call(name, path, player, method, parameters);
  }
  // Shows a track of 180 s at `position` seconds.
  void show_track(platform::media_playback state, std::uint64_t position) {
    // The extra half second shows whether the nanoseconds survive the conversion to the length
    // that clients read.
    ASSERT_TRUE(controls->set_metadata(
        platform::media_metadata{.title = "Gol-e Sangam",
                                 .album = std::nullopt,
                                 .artist = "Banan",
                                 .cover = "https://cdn.dzmedia.net/c.jpg",
                                 .duration = {.seconds = 180, .nanoseconds = 500'000'000}}));
    ASSERT_TRUE(controls->set_playback(state, {.seconds = position, .nanoseconds = 0}));
  }

  // Members are built in the order they are declared, and `client` reads the address of `bus`, so
  // `bus` has to come first.
  fakes::private_bus bus;
  fakes::bus_client client{bus.address()};
  std::unique_ptr<platform::media_transport_controls> controls;
  std::vector<platform::media_button> buttons;
  std::vector<std::int64_t> seeks;
};

TEST_F(MprisControls, ReadersSeeTheTrackItsStateAndAMovingPosition) {
  EXPECT_EQ(text("PlaybackStatus"), "Stopped");
  auto identity = client.property(name, path, "org.mpris.MediaPlayer2", "Identity");
  ASSERT_TRUE(identity);
  EXPECT_STREQ(g_variant_get_string(identity.get(), nullptr), "Doderi Zirir");
  // Watching has to start before the first change, or the count of status changes further down
  // would come out short.
  client.watch("org.freedesktop.DBus.Properties", "PropertiesChanged");

  show_track(platform::media_playback::playing, 30);
  EXPECT_EQ(text("PlaybackStatus"), "Playing");
  auto metadata = property("Metadata");
  ASSERT_TRUE(metadata);
  // The "&s" and "&o" formats lend pointers into the variant rather than copying, so these hold
  // only while `metadata` lives.
  const gchar *title = nullptr, *art = nullptr, *track = nullptr;
  gint64 length = 0;
  ASSERT_TRUE(g_variant_lookup(metadata.get(), "xesam:title", "&s", &title));
  EXPECT_STREQ(title, "Gol-e Sangam");
  ASSERT_TRUE(g_variant_lookup(metadata.get(), "mpris:artUrl", "&s", &art));
  EXPECT_STREQ(art, "https://cdn.dzmedia.net/c.jpg");
  ASSERT_TRUE(g_variant_lookup(metadata.get(), "mpris:length", "x", &length));
  // MPRIS counts in microseconds: 180 s and 500,000,000 ns make 180,000,000 + 500,000.
  EXPECT_EQ(length, 180'500'000);
  ASSERT_TRUE(g_variant_lookup(metadata.get(), "mpris:trackid", "&o", &track));
  EXPECT_FALSE(g_variant_lookup(metadata.get(), "xesam:album", "&s", &title)) << "no album is handed over";
  const fakes::variant_ptr artists(
      g_variant_lookup_value(metadata.get(), "xesam:artist", G_VARIANT_TYPE("as")));
  ASSERT_TRUE(artists);
  // The single artist text has to arrive as a list of one, because MPRIS defines this field as an
  // array of strings.
  EXPECT_EQ(g_variant_n_children(artists.get()), 1U);

  // While playing, the position moves on from the last one handed over.
  auto first = property("Position");
  // Only the order of the two readings is checked, not the distance between them, so a slow
  // machine does not upset the test.
  client.pump_for(200ms);
  auto later = property("Position");
  ASSERT_TRUE(first && later);
  EXPECT_GE(g_variant_get_int64(first.get()), 30'000'000);
  EXPECT_GT(g_variant_get_int64(later.get()), g_variant_get_int64(first.get()));

  ASSERT_TRUE(controls->set_playback(platform::media_playback::paused, {.seconds = 31, .nanoseconds = 0}));
  auto paused = property("Position");
  client.pump_for(100ms);
  // A paused position is exactly the one handed over, 31 s, and the reading after the wait must
  // still be the same.
  EXPECT_EQ(g_variant_get_int64(paused.get()), 31'000'000);
  EXPECT_EQ(g_variant_get_int64(property("Position").get()), 31'000'000);
  EXPECT_EQ(text("PlaybackStatus"), "Paused");
  // Whatever bytes a title holds, the bus is handed UTF-8.
  ASSERT_TRUE(controls->set_metadata(platform::media_metadata{
      .title = "a\xff\xfe b", .album = std::nullopt, .artist = "", .cover = std::nullopt, .duration = {}}));
  auto odd = property("Metadata");
  ASSERT_TRUE(odd);
  // From here `title` points into `odd` and no longer into `metadata`.
  ASSERT_TRUE(g_variant_lookup(odd.get(), "xesam:title", "&s", &title));
  EXPECT_TRUE(g_utf8_validate(title, -1, nullptr));
  // Only the valid first letter is pinned down; what stands in for the two bad bytes is left open.
  EXPECT_EQ(std::string(title).substr(0, 1), "a");

  std::size_t status_changes = 0;
  for (const auto &s : client.signals())
    status_changes += s.find("PlaybackStatus") != std::string::npos ? 1 : 0;
  // Stopped to Playing and Playing to Paused make two. The later change of metadata alone must not
  // announce the status again.
  EXPECT_EQ(status_changes, 2U);

  // A jump of the position is announced; the regular corrections are not.
  client.watch(player, "Seeked");
  // Half a second on from 31 s counts as a correction, the step from 31.5 s to 95 s as a jump.
  // Where the limit lies between them is left open.
  ASSERT_TRUE(
      controls->set_playback(platform::media_playback::paused, {.seconds = 31, .nanoseconds = 500'000'000}));
  ASSERT_TRUE(controls->set_playback(platform::media_playback::paused, {.seconds = 95, .nanoseconds = 0}));
  // The client was also told to watch PropertiesChanged, so the entries are picked out by their
  // prefix.
  const auto seeked_count = [this] {
    const auto all = client.signals();
    return std::count_if(all.begin(), all.end(),
                         [](const std::string &s) { return s.starts_with("Seeked"); });
  };
  client.pump_until([&] { return seeked_count() > 0; });
  // The first signal ends the wait above; this extra time lets a surplus one arrive, so that the
  // comparison below can catch it.
  client.pump_for(100ms);
  std::vector<std::string> seeked;
  for (const auto &s : client.signals())
    if (s.starts_with("Seeked")) seeked.push_back(s);
  EXPECT_EQ(seeked, (std::vector<std::string>{"Seeked (95000000,)"}));
}

TEST_F(MprisControls, MethodsBecomeButtonsAndPositionRequests) {
  show_track(platform::media_playback::playing, 30);
  auto metadata = property("Metadata");
  const gchar *track = nullptr;
  ASSERT_TRUE(g_variant_lookup(metadata.get(), "mpris:trackid", "&o", &track));
  // Copied because `track` only points into `metadata`, and the id is needed to build the requests
  // below.
  const std::string id = track;

  for (const char *method : {"Play", "Pause", "Stop", "Next", "Previous", "PlayPause"})
    EXPECT_TRUE(call(method).ok()) << method;
  // PlayPause follows the last state handed over, not the buttons sent: after the Pause and Stop
  // calls above it still gave pause, since the state was still playing. Only this change turns it
  // into play.
  ASSERT_TRUE(controls->set_playback(platform::media_playback::paused, {.seconds = 30, .nanoseconds = 0}));
  EXPECT_TRUE(call("PlayPause").ok());
  using b = platform::media_button;
  EXPECT_EQ(buttons, (std::vector<b>{b::play, b::pause, b::stop, b::next, b::previous, b::pause, b::play}));

  buttons.clear();
  // Requests come in microseconds and reach the handler ten times as large, in units of 100 ns:
  // 12,500,000 becomes 125,000,000.
  EXPECT_TRUE(call("SetPosition", "(objectpath '" + id + "', int64 12500000)").ok());
  // A request for another track is answered without an error and then dropped. The same goes for
  // the two positions outside the track, -1 and 999 s.
  EXPECT_TRUE(call("SetPosition", "(objectpath '/other/track', int64 12500000)").ok());
  EXPECT_TRUE(call("SetPosition", "(objectpath '" + id + "', int64 -1)").ok());
  EXPECT_TRUE(call("SetPosition", "(objectpath '" + id + "', int64 999000000)").ok());
  // Each Seek counts from 30 s, the position last handed over, because a request does not move it:
  // 30 + 10 gives 40 s, and 30 - 99 gives 0.
  EXPECT_TRUE(call("Seek", "(int64 10000000,)").ok());
  EXPECT_TRUE(call("Seek", "(int64 -99000000,)").ok());
  // The largest 64-bit offset added to 30 s would overflow. It has to count as past the end, not
  // wrap round to a negative position.
  EXPECT_TRUE(call("Seek", "(int64 9223372036854775807,)").ok());
  // 12.5 s; stale and outside requests dropped; 30 s + 10 s; clamped to the start; past the end is next.
  EXPECT_EQ(seeks, (std::vector<std::int64_t>{125'000'000, 400'000'000, 0}));
  EXPECT_EQ(buttons, (std::vector<b>{b::next}));
}

TEST_F(MprisControls, CallsOfTheWrongShapeGetErrorsAndNothingMoves) {
  struct row {
    const char *method, *parameters, *error;
  };
  // Wrong type, no arguments, swapped order and surplus arguments are all InvalidArgs. The last
  // row has the right shape, so it gets a different error.
  const row cases[] = {
      {"Seek", "('ten',)", "org.freedesktop.DBus.Error.InvalidArgs"},
      {"Seek", "", "org.freedesktop.DBus.Error.InvalidArgs"},
      {"SetPosition", "(int64 5, objectpath '/x')", "org.freedesktop.DBus.Error.InvalidArgs"},
      {"Play", "(1,)", "org.freedesktop.DBus.Error.InvalidArgs"},
      {"OpenUri", "('file:///etc/passwd',)", "org.freedesktop.DBus.Error.NotSupported"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.parameters);
    auto got = call(c.method, c.parameters);
    EXPECT_FALSE(got.ok());
    EXPECT_TRUE(got.error.starts_with(c.error)) << got.error;
  }
  // Set belongs to the standard properties interface, so this goes past call(), which is tied to
  // the player interface. No particular error is asked for.
  auto set = client.call(name, path, "org.freedesktop.DBus.Properties", "Set",
                         "('org.mpris.MediaPlayer2.Player', 'Volume', <0.0>)");
  EXPECT_FALSE(set.ok());
  EXPECT_TRUE(buttons.empty());
  EXPECT_TRUE(seeks.empty());
}

TEST_F(MprisControls, ASecondPlayerTakesAnInstanceNameAndBothOutliveTheBus) {
  auto second = make();
  ASSERT_TRUE(second) << second.error().message;
  // An empty handler is accepted, and attaching is still what claims a name.
  ASSERT_TRUE((*second)->attach({}));
  // The first player holds the plain name, so the second adds its process id, which is that of
  // this test.
  EXPECT_TRUE(client.has_owner(std::string(name) + ".instance" + std::to_string(getpid())));

  bus.stop();
  client.pump_for(100ms);
  // With the bus gone, handing over a track and a state still has to succeed; the asserts inside
  // show_track check that for the first player.
  show_track(platform::media_playback::playing, 5);
  EXPECT_TRUE((*second)->set_playback(platform::media_playback::paused, {}));
}

}  // namespace
