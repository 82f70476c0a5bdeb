/*
 * Checks the two directions of the offline records: reading tracks and playlists out of command
 * arguments, and writing records and events as JSON text. The readers accept a record as an object
 * with named keys or as an array with fixed positions, and refuse bad input with exact messages
 * that the front end can receive. The helpers build one valid object and vary a single key, so
 * each case fails for one known reason. The writers are compared with literal strings, which fixes
 * field order, spacing and explicit nulls.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "offline/records.hpp"

using nlohmann::json;
namespace off = app::offline;

namespace {

// A complete track object; rows override or drop keys.
json track_object() {
  // `size` is an explicit null, which counts as no value, and `duration` is a whole number
  // although the field is floating point. `json` holds text, not a nested object.
  return {{"id", "t1"},      {"title", "Song"}, {"image", "https://i/1.jpg"}, {"artists", "A, B"},
          {"duration", 215}, {"size", nullptr}, {"url", "https://m/1.mp3"},   {"json", "{}"}};
}

// Works on a fresh copy, so a case cannot affect the next one. A key that is not there yet is
// added.
json track_with(const char *key, json value) {
  json t = track_object();
  t[key] = std::move(value);
  return t;
}

json track_without(std::initializer_list<const char *> keys) {
  json t = track_object();
  for (const auto *k : keys) t.erase(k);
  return t;
}

// `is_curated` is left out on purpose: it may be absent, and then reads as false.
json playlist_object() {
  return {{"id", "p1"},          {"title", "Mix"},     {"description", nullptr}, {"image", nullptr},
          {"is_private", false}, {"username", "sara"}, {"user_image", nullptr}};
}

// The prefix that comes before each reader message. A missing argument has a longer text of its
// own and is checked separately.
std::string download_error(const std::string &message) {
  return "invalid args `tracks` for command `offline_download`: " + message;
}

}  // namespace

// Reading stops at the first problem. With `title` and `json` both missing the message names
// `title`, and a bad second element is reported without its index. A negative size is an "invalid
// value", since its type is an integer, while 12.5 is an "invalid type".
TEST(TrackMetasArg, RefusesWithTheReadersMessages) {
  // In the array form the positions are id, title, image, artists, duration, size, url and json,
  // eight in all. Seven good elements are refused for their length, and nine for having one too
  // many. In ["t1", 5] the wrong type at the second position is met before the end of the array,
  // so the type error wins over the length error.
  struct {
    const char *name;
    json tracks;
    std::string error;
  } const cases[] = {
      // the list itself
      {"object", json::object(), download_error("invalid type: map, expected a sequence")},
      {"null", nullptr, download_error("invalid type: null, expected a sequence")},
      {"element not a record", json::array({1}),
       download_error("invalid type: integer `1`, expected struct TrackMeta")},
      // object form
      {"missing title", json::array({track_without({"title"})}), download_error("missing field `title`")},
      {"missing title and json", json::array({track_without({"title", "json"})}),
       download_error("missing field `title`")},
      {"missing duration", json::array({track_without({"duration"})}),
       download_error("missing field `duration`")},
      {"id a number", json::array({track_with("id", 7)}),
       download_error("invalid type: integer `7`, expected a string")},
      {"title null", json::array({track_with("title", nullptr)}),
       download_error("invalid type: null, expected a string")},
      {"image a flag", json::array({track_with("image", true)}),
       download_error("invalid type: boolean `true`, expected a string")},
      {"duration text", json::array({track_with("duration", "3:35")}),
       download_error("invalid type: string \"3:35\", expected a 64-bit floating-point number")},
      {"size fractional", json::array({track_with("size", 12.5)}),
       download_error("invalid type: floating point `12.5`, expected an unsigned 64-bit number")},
      {"size negative", json::array({track_with("size", -1)}),
       download_error("invalid value: integer `-1`, expected an unsigned 64-bit number")},
      {"second element bad", json::array({track_object(), track_with("url", 1)}),
       download_error("invalid type: integer `1`, expected a string")},
      // array form
      {"seven elements", json::array({json::array({"t1", "Song", nullptr, "A", 1, nullptr, nullptr})}),
       download_error("invalid length 7, expected struct TrackMeta with 8 elements")},
      {"nine elements",
       json::array({json::array({"t1", "Song", nullptr, "A", 1, nullptr, nullptr, "{}", 0})}),
       download_error("invalid length 9, expected fewer elements in array")},
      {"short with a bad element", json::array({json::array({"t1", 5})}),
       download_error("invalid type: integer `5`, expected a string")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const json args = {{"tracks", c.tracks}};
    auto result = off::track_metas_arg(args, "tracks", "offline_download");
    // A fatal check, because the error may be read only when there is no value.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  // When the key is absent from the arguments altogether, the text names the command and the key
  // instead of a type.
  EXPECT_EQ(
      off::track_metas_arg(json::object(), "tracks", "offline_sync").error(),
      "invalid args `tracks` for command `offline_sync`: command offline_sync missing required key tracks");
}

// One list mixes an object and an array, so the form is chosen for each element and not for the
// whole list.
TEST(TrackMetasArg, ReadsBothFormsWithOptionalFieldsAsNone) {
  // Here the optional keys are absent, not null; the array element further down covers null for
  // `image` and `url`.
  json extra = track_without({"size", "image"});
  extra["duration"] = 215.4;
  // An unknown key is skipped whatever it holds, including nested values.
  extra["unknown"] = json::object({{"deep", json::array({1, nullptr})}});
  extra["Title"] = 5;  // keys match case-sensitively; this one is not a field
  // The size is 2^64 - 1, the largest value of the field. It would not survive a detour through a
  // double, so the exact comparison below proves that it is read as an integer.
  const json args = {
      {"tracks", json::array({extra, json::array({"t2", "Two", nullptr, "C", 215, 18446744073709551615ULL,
                                                  nullptr, "{\"a\":1}"})})}};
  auto tracks = off::track_metas_arg(args, "tracks", "offline_download");
  ASSERT_TRUE(tracks.has_value()) << tracks.error();
  ASSERT_EQ(tracks->size(), 2u);
  const auto &a = (*tracks)[0];
  EXPECT_EQ(a.id, "t1");
  EXPECT_EQ(a.title, "Song");
  EXPECT_EQ(a.image, std::nullopt);
  EXPECT_EQ(a.size, std::nullopt);
  EXPECT_DOUBLE_EQ(a.duration, 215.4);
  EXPECT_EQ(a.url, "https://m/1.mp3");
  const auto &b = (*tracks)[1];
  // The whole number 215 is accepted for a floating-point field.
  EXPECT_DOUBLE_EQ(b.duration, 215.0);
  EXPECT_EQ(b.size, std::numeric_limits<std::uint64_t>::max());
  // The text is kept as it came and is not parsed.
  EXPECT_EQ(b.json, "{\"a\":1}");

  // An empty list is valid input and gives an empty vector, not an error.
  auto empty = off::track_metas_arg(json{{"tracks", json::array()}}, "tracks", "offline_download");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(PlaylistMetaArg, ReadsAndRefusesAsTheReaderDoes) {
  // Returns "ok" when the reader accepts the value, so a case that should have been refused shows
  // up as a plain text mismatch.
  auto error_for = [](json value) {
    auto r = off::playlist_meta_arg(json{{"playlist", std::move(value)}}, "playlist", "offline_sync");
    return r ? std::string("ok") : r.error();
  };
  const std::string prefix = "invalid args `playlist` for command `offline_sync`: ";
  json no_private = playlist_object();
  no_private.erase("is_private");
  json private_null = playlist_object();
  private_null["is_private"] = nullptr;
  // Absent and null differ for this flag: a missing `is_curated` reads as false, but a null is
  // refused because it is not a boolean.
  json curated_null = playlist_object();
  curated_null["is_curated"] = nullptr;
  // The array positions are id, title, description, image, is_private, username, user_image and
  // is_curated. Only the last may be left out, so six elements are too few and nine too many,
  // while seven and eight are read further down.
  struct {
    const char *name;
    json value;
    std::string error;
  } const cases[] = {
      {"text", "p1", prefix + "invalid type: string \"p1\", expected struct PlaylistMeta"},
      {"no is_private", no_private, prefix + "missing field `is_private`"},
      {"is_private null", private_null, prefix + "invalid type: null, expected a boolean"},
      {"is_curated null", curated_null, prefix + "invalid type: null, expected a boolean"},
      {"six elements", json::array({"p1", "Mix", nullptr, nullptr, false, nullptr}),
       prefix + "invalid length 6, expected struct PlaylistMeta with 8 elements"},
      {"nine elements", json::array({"p1", "Mix", nullptr, nullptr, false, nullptr, nullptr, true, 1}),
       prefix + "invalid length 9, expected fewer elements in array"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_for(c.value), c.error);
  }

  auto object = off::playlist_meta_arg(json{{"playlist", playlist_object()}}, "playlist", "offline_sync");
  ASSERT_TRUE(object.has_value());
  EXPECT_FALSE(object->is_curated);
  EXPECT_EQ(object->username, "sara");
  EXPECT_EQ(object->description, std::nullopt);

  // Seven elements: "About" at index 2 is the description and true at index 4 is `is_private`. The
  // absent eighth leaves `is_curated` false.
  auto seven = off::playlist_meta_arg(
      json{{"playlist", json::array({"p1", "Mix", "About", nullptr, true, nullptr, nullptr})}}, "playlist",
      "x");
  ASSERT_TRUE(seven.has_value());
  EXPECT_TRUE(seven->is_private);
  EXPECT_FALSE(seven->is_curated);
  EXPECT_EQ(seven->description, "About");

  // The same layout with the eighth element present, which sets `is_curated`.
  auto eight = off::playlist_meta_arg(
      json{{"playlist", json::array({"p1", "Mix", nullptr, nullptr, false, nullptr, nullptr, true})}},
      "playlist", "x");
  ASSERT_TRUE(eight.has_value());
  EXPECT_TRUE(eight->is_curated);
}

// The comparison is exact. A capital letter, a trailing blank or an empty text falls back to
// pending, so an unknown status reads as work still to be done, not as an error.
TEST(TrackStatusText, OnlyExactWordsLeavePending) {
  struct {
    const char *text;
    off::TrackStatus status;
  } const cases[] = {
      {"pending", off::TrackStatus::pending},
      {"downloading", off::TrackStatus::downloading},
      {"completed", off::TrackStatus::completed},
      {"failed", off::TrackStatus::failed},
      {"Completed", off::TrackStatus::pending},
      {"completed ", off::TrackStatus::pending},
      {"", off::TrackStatus::pending},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(off::track_status_from_text(c.text), c.status);
  }
  // Each status survives being written and read back, which keeps the two functions in step when a
  // word changes.
  for (auto s : {off::TrackStatus::pending, off::TrackStatus::downloading, off::TrackStatus::completed,
                 off::TrackStatus::failed}) {
    EXPECT_EQ(off::track_status_from_text(off::serialize_track_status(s)), s);
  }
}

TEST(RecordWriters, CompactFixedOrderWithExplicitNulls) {
  // Leaves out `status` and the optional fields to pin the defaults: the status is written as
  // pending, and missing values appear as null instead of being dropped. The quotes in the title
  // must come out escaped.
  const off::OfflineTrack bare{.id = "t1", .position = 3, .title = "Say \"hi\"", .json = "{}", .attempts = 2};
  EXPECT_EQ(off::serialize_offline_track(bare),
            R"({"id":"t1","position":3,"title":"Say \"hi\"","image":null,"local_image":null,"json":"{}",)"
            R"("status":"pending","attempts":2,"remote_url":null,"size":null})");

  const off::OfflineTrack full{.id = "t2",
                               .position = 0,
                               .title = "آهنگ",
                               .image = "https://i/2.jpg",
                               .local_image = "t2",
                               .json = "{\"a\":1}",
                               .status = off::TrackStatus::completed,
                               .attempts = 4294967295u,
                               .remote_url = "https://m/2",
                               .size = 18446744073709551615ULL};
  // `json` is written as an escaped string, not as an embedded object: {"a":1} becomes
  // "{\"a\":1}".
  EXPECT_EQ(off::serialize_offline_track(full),
            R"({"id":"t2","position":0,"title":"آهنگ","image":"https://i/2.jpg","local_image":"t2",)"
            R"("json":"{\"a\":1}","status":"completed","attempts":4294967295,"remote_url":"https://m/2",)"
            R"("size":18446744073709551615})");

  // `total` is 3 while `completed` and `failed` are 1 each. The three are written as given, and
  // nothing requires them to add up.
  const off::PlaylistSummary summary{.id = "p1",
                                     .title = "Mix",
                                     .is_private = true,
                                     .username = "sara",
                                     .paused = true,
                                     .total = 3,
                                     .completed = 1,
                                     .failed = 1};
  EXPECT_EQ(
      off::serialize_playlist_summary(summary),
      R"({"id":"p1","title":"Mix","description":null,"image":null,"is_private":true,"username":"sara",)"
      R"("user_image":null,"is_curated":false,"local_image":null,"paused":true,"total":3,"completed":1,)"
      R"("failed":1})");

  // The `kind` key comes first and tells a receiver which fields follow; it is derived from the
  // alternative held by the event.
  EXPECT_EQ(off::serialize_offline_event({off::OfflineEvent::State{
                .playlist = "p1", .status = "downloading", .total = 10, .completed = 4, .failed = 1}}),
            R"({"kind":"state","playlist":"p1","status":"downloading","total":10,"completed":4,"failed":1})");
  EXPECT_EQ(off::serialize_offline_event({off::OfflineEvent::NeedUrls{.playlist = "p1"}}),
            R"({"kind":"need-urls","playlist":"p1"})");
  EXPECT_EQ(off::serialize_offline_event(
                {off::OfflineEvent::Track{.playlist = "p1", .track = "t1", .status = "completed"}}),
            R"({"kind":"track","playlist":"p1","track":"t1","status":"completed"})");

  EXPECT_EQ(off::serialize_offline_tracks({}), "[]");
  const off::PlaylistSummary two[] = {{.id = "a", .title = "A"}, {.id = "b", .title = "B"}};
  const auto list = off::serialize_playlist_summaries(two);
  EXPECT_EQ(list.front(), '[');
  // This fragment can appear only if the records are joined by a bare comma, in the given order,
  // with `id` as the first key.
  EXPECT_NE(list.find(R"(},{"id":"b")"), std::string::npos);
}
