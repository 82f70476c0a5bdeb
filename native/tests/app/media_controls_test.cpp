/*
 * Checks how a track state sent by the page turns into calls on the system media controls, and how
 * button presses and seeks travel back as JSON. The free-function tests cover the pure steps:
 * choosing a cover address, clamping seconds, reading the `state` argument and serializing
 * actions. The `MediaControlsUpdate` fixture then runs the whole update against a recording fake,
 * where metadata goes out before playback and is skipped when it matches what `controls.sent`
 * remembers. A refused cover or track leaves the command successful, while a refused playback call
 * fails it. The last test checks that set-up stops early without a main window.
 */
#include "media_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes/desktop_fakes.hpp"

namespace {

namespace mc = app::media_controls;
namespace fs = std::filesystem;
using nlohmann::json;

// Hosts whose https covers may pass. A host matches when it equals an entry or ends in a dot and
// the entry, so cdn.dzmedia.net passes and evildzmedia.net does not.
const std::vector<std::string> domains = {"doderizirir.com", "dzmedia.net"};
// Stored covers resolve to `images/<id>` below this folder. The tests compare addresses and never
// need the folder to exist.
const fs::path account = "/home/u/.local/share/DoderiZirir/offline/acc-1";

// Builds a playing 180-second track without a cover unless told otherwise, so a test spells out
// just the values it is about.
mc::MediaState track(double duration = 180, double position = 0, bool playing = true,
                     std::optional<std::string> cover = std::nullopt) {
  return mc::MediaState{.title = "Gol-e Sangam",
                        .artist = "Banan",
                        .cover_url = std::move(cover),
                        .duration_sec = duration,
                        .position_sec = position,
                        .playing = playing};
}

// Two kinds of address give a cover: a stored image id, which needs an open account, and an https
// address on a listed domain. The other forms in the table give no cover and no error, because a
// track without a picture is still worth showing.
TEST(MediaControlsCover, FollowsTheCoverRule) {
  // Exactly the longest accepted image id; one more character makes the address give no cover.
  const std::string id128(128, 'a');
  struct row {
    const char *name;
    std::optional<std::string> cover;
    bool account_open;
    std::optional<std::string> expected;
  };
  const row cases[] = {
      // stored covers
      {"none", std::nullopt, true, std::nullopt},
      {"stored", "http://trx.localhost/image/cover-pl_1", true,
       "file:///home/u/.local/share/DoderiZirir/offline/acc-1/images/cover-pl_1"},
      {"stored, no account", "http://trx.localhost/image/t1", false, std::nullopt},
      {"stored, 128 characters", "http://trx.localhost/image/" + id128, true,
       "file://" + (account / "images" / id128).string()},
      {"stored, 129 characters", "http://trx.localhost/image/" + id128 + "a", true, std::nullopt},
      {"stored, empty id", "http://trx.localhost/image/", true, std::nullopt},
      {"stored, dot", "http://trx.localhost/image/a.png", true, std::nullopt},
      {"stored, slash", "http://trx.localhost/image/../../../etc/passwd", true, std::nullopt},
      {"stored, non-ASCII", "http://trx.localhost/image/آهنگ", true, std::nullopt},
      {"trx, not an image", "http://trx.localhost/track/t1", true, std::nullopt},
      // web addresses
      {"https, domain", "https://dzmedia.net/c/1.jpg", true, "https://dzmedia.net/c/1.jpg"},
      {"https, sub-domain, upper case", "https://CDN.DZMedia.NET/C/1.JPG?x=1", true,
       "https://CDN.DZMedia.NET/C/1.JPG?x=1"},
      {"https, rewritten as parsed", "HTTPS://cdn.dzmedia.net/c.jpg", true, "https://cdn.dzmedia.net/c.jpg"},
      {"https, suffix without a dot", "https://evildzmedia.net/c.jpg", true, std::nullopt},
      {"https, domain only in the path", "https://evil.com/dzmedia.net/c.jpg", true, std::nullopt},
      {"https, domain as user name", "https://dzmedia.net@evil.com/c.jpg", true, std::nullopt},
      {"http", "http://cdn.dzmedia.net/c.jpg", true, std::nullopt},
      {"file outside the account", "file:///etc/passwd", true, std::nullopt},
      {"file inside the account", "file://" + account.string() + "/images/t1", true, std::nullopt},
      {"not an address", "cover.jpg", true, std::nullopt},
      {"empty", "", true, std::nullopt},
  };
  // A closed account is passed as an empty folder, which is why the same stored address can yield
  // a file address in one row and nothing in another.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mc::cover_address(c.cover, c.account_open ? std::optional(account) : std::nullopt, domains),
              c.expected);
  }
}

// A raw `#` or `?` would end the path of a file address and a raw `%` would start an escape, so
// they become %23, %3F and %25. A space becomes %20, and Persian letters are encoded byte by byte
// from UTF-8, so the first letter gives %DA%A9. Slashes stay as they are.
TEST(MediaControlsCover, StoredCoversBecomePercentEncodedFileAddresses) {
  EXPECT_EQ(mc::cover_address("http://trx.localhost/image/t-1", fs::path("/home/کاربر من/a#b%c?"), domains),
            "file:///home/%DA%A9%D8%A7%D8%B1%D8%A8%D8%B1%20%D9%85%D9%86/a%23b%25c%3F/images/t-1");
}

// Converting a NaN, negative or too large double to an unsigned integer is undefined in C++, so
// the range must be settled before the cast.
TEST(MediaControlsTime, ClampsBeforeConverting) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  // The limit of `media_time_of`. `whole_seconds` has the wider limit `u64_max`, so 2^64 gives a
  // different result in the two columns.
  constexpr auto most = platform::max_media_seconds;
  struct row {
    const char *name;
    double seconds;
    std::uint64_t whole;
    platform::media_time time;
  };
  // Whole seconds are cut off while nanoseconds are rounded, with ties going to the even number.
  // 0.0009765625 s is 976562.5 ns and becomes 976562; 0.0029296875 s is 2929687.5 ns and becomes
  // 2929688. 0.9999999999 s rounds to a full 1000000000 ns, which must carry into the seconds as
  // {1, 0}, although its whole second is still 0.
  const row cases[] = {
      {"NaN", nan, 0, {0, 0}},
      {"negative", -5.5, 0, {0, 0}},
      {"minus infinity", -inf, 0, {0, 0}},
      {"zero", 0, 0, {0, 0}},
      {"a fraction", 180.7, 180, {180, 700'000'000}},
      {"a half nanosecond, down to even", 0.0009765625, 0, {0, 976'562}},
      {"a half nanosecond, up to even", 0.0029296875, 0, {0, 2'929'688}},
      {"just below a second", 0.9999999999, 0, {1, 0}},
      {"the controls' largest", static_cast<double>(most) + 0.5, most, {most, 0}},
      {"2^64", 18446744073709551616.0, u64_max, {most, 0}},
      {"1e308", 1e308, u64_max, {most, 0}},
      {"infinity", inf, u64_max, {most, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mc::whole_seconds(c.seconds), c.whole);
    const auto t = mc::media_time_of(c.seconds);
    EXPECT_EQ(t.seconds, c.time.seconds);
    EXPECT_EQ(t.nanoseconds, c.time.nanoseconds);
  }
}

// The state may arrive as an object or as an array in field order. A cover may be left out or
// null, but a missing `playing` is an error, and so is a short array.
TEST(MediaControlsState, ReadsBothFormsAndNamesWhatIsWrong) {
  // Serves as the valid base that other rows copy and damage in one place. The integer 180 also
  // shows that a whole number is accepted where a double is read, and `extra` that unknown members
  // are ignored.
  const json object = {{"title", "t"},        {"artist", "a"},       {"cover_url", nullptr},
                       {"duration_sec", 180}, {"position_sec", 1.5}, {"playing", true},
                       {"extra", "ignored"}};
  struct row {
    const char *name;
    json state;
    std::optional<std::string> error;  // after "invalid args `state` for command `media_update`: "
  };
  const row cases[] = {
      {"object", object, std::nullopt},
      {"array", json::array({"t", "a", nullptr, 180, 1.5, true}), std::nullopt},
      {"without cover",
       [&] {
         auto o = object;
         o.erase("cover_url");
         return o;
       }(),
       std::nullopt},
      {"without playing",
       [&] {
         auto o = object;
         o.erase("playing");
         return o;
       }(),
       "missing field `playing`"},
      {"five elements", json::array({"t", "a", nullptr, 180, 1.5}),
       "invalid length 5, expected struct MediaState with 6 elements"},
      {"a string", "t", "invalid type: string \"t\", expected struct MediaState"},
      {"number as text",
       [&] {
         auto o = object;
         o["duration_sec"] = "180";
         return o;
       }(),
       "invalid type: string \"180\", expected f64"},
      {"cover as number",
       [&] {
         auto o = object;
         o["cover_url"] = 5;
         return o;
       }(),
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The reader receives the full argument object, so the state is wrapped under its `state` key,
    // and the command name is passed in because it appears in the error text.
    const auto read = mc::media_state_arg(json{{"state", c.state}}, "media_update");
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), "invalid args `state` for command `media_update`: " + *c.error);
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->title, "t");
      EXPECT_EQ(read->cover_url, std::nullopt);
      EXPECT_EQ(read->duration_sec, 180);
      EXPECT_EQ(read->position_sec, 1.5);
      EXPECT_TRUE(read->playing);
    }
  }
  // A missing `state` key has its own text, which names the command a second time.
  EXPECT_EQ(
      mc::media_state_arg(json::object(), "media_update").error(),
      "invalid args `state` for command `media_update`: command media_update missing required key state");
}

TEST(MediaControlsActions, ButtonsAndSeeksAsThePageReadsThem) {
  using b = platform::media_button;
  // Stop is sent as a pause. The buttons paired with `{}` have no action, and the empty braces
  // make a null JSON value.
  const std::pair<b, json> buttons[] = {
      {b::play, "play"},         {b::pause, "pause"},   {b::stop, "pause"}, {b::next, "next"},
      {b::previous, "previous"}, {b::fast_forward, {}}, {b::rewind, {}},    {b::record, {}},
      {b::channel_up, {}},       {b::channel_down, {}},
  };
  for (const auto &[button, sent] : buttons) {
    SCOPED_TRACE(static_cast<int>(button));
    const auto action = mc::action_of_button(button);
    // A button without an action is compared as JSON null, so one table covers both outcomes.
    EXPECT_EQ(action ? mc::serialize_media_action(*action) : json(), sent);
  }
  // Seek spans count units of 100 nanoseconds, 10000000 to the second: 1255000000 / 10000000 =
  // 125.5. A negative span keeps its sign, and -15000000 gives -1.5.
  EXPECT_EQ(mc::serialize_media_action(mc::action_of_seek(1'255'000'000)).dump(), R"({"seek":125.5})");
  EXPECT_EQ(mc::serialize_media_action(mc::action_of_seek(-15'000'000)).dump(), R"({"seek":-1.5})");
  // The largest span splits without overflowing.
  EXPECT_NEAR(mc::action_of_seek(std::numeric_limits<std::int64_t>::max()).seconds, 922337203685.4775807,
              1e-3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // JSON has no NaN, so the library writes null for it and the text sent to the page stays valid.
  EXPECT_EQ(mc::serialize_media_action({.what = mc::MediaAction::kind::seek, .seconds = nan}).dump(),
            R"({"seek":null})");
  // Toggle does not come from a button in the table above, so its text is checked directly.
  EXPECT_EQ(mc::serialize_media_action({.what = mc::MediaAction::kind::toggle, .seconds = 0}), "toggle");
}

// Runs updates against a fake that records the calls it gets in order, so the tests can check how
// many were made, their sequence and their contents.
class MediaControlsUpdate : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = std::make_unique<fakes::media_controls>();
    // The raw pointer is taken before ownership moves into `controls`. It stays valid just as long
    // as `controls.attached` holds the fake, so a test that resets that member must not use `fake`
    // afterwards.
    fake = made.get();
    controls.attached = std::move(made);
  }

  std::expected<void, std::string> update(const mc::MediaState &state) {
    return mc::update_media_controls(controls, state, env);
  }

  mc::Controls controls;
  fakes::media_controls *fake = nullptr;
  int folder_lookups = 0;
  // The account folder is supplied as a callback, not a value, so the count shows whether an
  // update asked for it. The lambda captures the fixture and must not outlive it.
  mc::update_environment env{.account_folder =
                                 [this] {
                                   ++folder_lookups;
                                   return std::optional(account);
                                 },
                             .domains = domains};
};

// An update without attached controls succeeds quietly. It looks up no folder and leaves `sent`
// empty, so nothing is remembered as already shown.
TEST_F(MediaControlsUpdate, WithoutControlsNothingIsCalledOrLookedUp) {
  controls.attached.reset();
  EXPECT_TRUE(update(track()));
  EXPECT_EQ(folder_lookups, 0);
  EXPECT_FALSE(controls.sent);
}

// The comparison uses whole seconds: 180.2 and 180.7 both count as 180, so the second update sends
// playback alone. Going to 181 sends metadata again, and so does the new cover, which makes three
// metadata calls in four updates.
TEST_F(MediaControlsUpdate, SendsMetadataOnlyWhenItChanges) {
  ASSERT_TRUE(update(track(180.2, 10)));
  ASSERT_TRUE(update(track(180.7, 15)));  // the same whole second, a new position
  EXPECT_EQ(fake->count("metadata"), 1U);
  EXPECT_EQ(fake->count("playback"), 2U);
  const auto &first = fake->calls.front().metadata;
  EXPECT_EQ(first.title, "Gol-e Sangam");
  EXPECT_EQ(first.album, std::nullopt);
  // The duration sent keeps its fraction, although the comparison with the previous metadata drops
  // it.
  EXPECT_EQ(first.duration, (platform::media_time{180, 200'000'000}));
  EXPECT_EQ(fake->calls.back().position, (platform::media_time{15, 0}));
  EXPECT_EQ(fake->calls.back().state, platform::media_playback::playing);

  ASSERT_TRUE(update(track(181, 15)));
  ASSERT_TRUE(update(track(181, 15, true, "https://cdn.dzmedia.net/c.jpg")));
  EXPECT_EQ(fake->count("metadata"), 3U);
  // Metadata comes before playback within an update, so the last metadata call is the second from
  // the end.
  EXPECT_EQ(fake->calls[fake->calls.size() - 2].metadata.cover, "https://cdn.dzmedia.net/c.jpg");
}

// Metadata refused with a cover is tried once more without it. Whatever the outcome, the track is
// remembered, so a repeated update does not bother the controls again with metadata they have
// turned down.
TEST_F(MediaControlsUpdate, ARefusedCoverIsDroppedAndARefusedTrackIsNotTriedAgain) {
  fake->refuse_cover = true;
  ASSERT_TRUE(update(track(200, 0, true, "http://trx.localhost/image/t1")));
  ASSERT_EQ(fake->count("metadata"), 2U);
  EXPECT_EQ(fake->calls[0].metadata.cover, "file://" + account.string() + "/images/t1");
  EXPECT_EQ(fake->calls[1].metadata.cover, std::nullopt);

  // Clearing the record makes the counts below cover the refused track alone.
  fake->calls.clear();
  fake->refuse_metadata = true;
  const auto other = track(201, 0, true, "https://dzmedia.net/c.jpg");
  ASSERT_TRUE(update(other)) << "a refused track does not fail the command";
  ASSERT_TRUE(update(other));
  EXPECT_EQ(fake->count("metadata"), 2U) << "with and without the cover, once";
  // Playback is still reported in both updates, since a refused track does not stop the position
  // and state from being sent.
  EXPECT_EQ(fake->count("playback"), 2U);
}

// The metadata has already been accepted when playback fails, so `sent` must stay set even though
// the command returns an error.
TEST_F(MediaControlsUpdate, ARefusedPlaybackFailsTheCommandAfterTheMetadata) {
  fake->refuse_playback = true;
  EXPECT_EQ(update(track()), std::unexpected(std::string("the controls are gone")));
  EXPECT_EQ(fake->count("metadata"), 1U);
  EXPECT_TRUE(controls.sent);
}

// Odd numbers are clamped instead of failing the command, and a title of 1048576 characters is
// passed on uncut. A state that is not playing is reported as paused, including the idle one.
TEST_F(MediaControlsUpdate, HostileValuesAreClampedAndIdleIsPaused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto hostile = track(nan, 1e308, false, "file:///etc/passwd");
  hostile.title = std::string(1 << 20, 'x');
  ASSERT_TRUE(update(hostile));
  ASSERT_TRUE(update(track(-3, -1e308, false)));
  ASSERT_TRUE(update(mc::MediaState{}));  // idle: empty texts, no cover, zeros
  // The title differs in all three updates, so each sends metadata and then playback: even indexes
  // hold metadata and odd ones playback. Index 1 is therefore the position 1e308, clamped to the
  // largest, and index 3 is -1e308, clamped to zero.
  ASSERT_EQ(fake->calls.size(), 6U);
  EXPECT_EQ(fake->calls[0].metadata.title.size(), std::size_t{1} << 20);
  EXPECT_EQ(fake->calls[0].metadata.cover, std::nullopt);
  EXPECT_EQ(fake->calls[0].metadata.duration, (platform::media_time{0, 0}));
  EXPECT_EQ(fake->calls[1].position, (platform::media_time{platform::max_media_seconds, 0}));
  EXPECT_EQ(fake->calls[3].position, (platform::media_time{0, 0}));
  EXPECT_EQ(fake->calls[5].state, platform::media_playback::paused);
  EXPECT_EQ(fake->calls[4].metadata.title, "");
  // What is remembered is the idle state, the last one sent, with its duration as a whole second
  // count.
  EXPECT_EQ(*controls.sent,
            (mc::SentMetadata{.title = "", .artist = "", .cover = std::nullopt, .duration = 0}));
}

// The window is looked for before the controls are made. An app built from an empty context has
// none, so the factory must not run, which `made` staying at 0 proves.
TEST(MediaControlsInit, WithoutAMainWindowNothingIsAttached) {
  auto built = shell::builder().build(shell::context{});
  ASSERT_TRUE(built);
  auto &app = **built;
  int made = 0;
  const auto failed = mc::init_media_controls(app, [&](const platform::media_transport_options &) {
    ++made;
    return platform::result<std::unique_ptr<platform::media_transport_controls>>(
        std::make_unique<fakes::media_controls>());
  });
  EXPECT_EQ(failed, std::unexpected(std::string("no main window")));
  EXPECT_EQ(made, 0);
}

}  // namespace
