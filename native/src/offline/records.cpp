/*
 * Converts between JSON and the offline records in both directions. Incoming tracks and playlists
 * may be objects or arrays; one constexpr table per record drives both forms, pairing each key
 * with a reader that checks the type and stores the value. The first failure ends the conversion
 * and travels up as text, and the argument functions add the argument key and command to it.
 * Outgoing records are built as ordered JSON, so keys appear in the order they are assigned, and
 * go through one shared dump function.
 */
#include "offline/records.hpp"

#include <array>
#include <utility>

#include "shell/args.hpp"

namespace app::offline {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using read_result = std::expected<void, std::string>;

// These phrases become the expected part of the error text passed to the `shell` helpers.
constexpr std::string_view expect_string = "a string";
constexpr std::string_view expect_boolean = "a boolean";
constexpr std::string_view expect_f64 = "a 64-bit floating-point number";
constexpr std::string_view expect_u64 = "an unsigned 64-bit number";

// --- One value of each field type -----------------------------------------------------

read_result read_text(const json &v, std::string &out) {
  if (!v.is_string()) return std::unexpected(shell::wrong_type(v, expect_string));
  out = v.get<std::string>();
  return {};
}

// Null clears the value. In the object form a missing key never reaches this reader and leaves the
// default empty optional, so both end up the same.
read_result read_optional_text(const json &v, std::optional<std::string> &out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return std::unexpected(shell::wrong_type(v, expect_string));
  out = v.get<std::string>();
  return {};
}

read_result read_flag(const json &v, bool &out) {
  if (!v.is_boolean()) return std::unexpected(shell::wrong_type(v, expect_boolean));
  out = v.get<bool>();
  return {};
}

read_result read_duration(const json &v, double &out) {
  // Accepts integers as well as fractions, so 180 is stored as 180.0.
  if (!v.is_number()) return std::unexpected(shell::wrong_type(v, expect_f64));
  out = v.get<double>();
  return {};
}

// A whole number from 0 to 2^64 - 1, or null. Fractions are a wrong type (as is a number
// too large for 64 bits, which the parser keeps as floating point); negatives an invalid value.
read_result read_size(const json &v, std::optional<std::uint64_t> &out) {
  switch (v.type()) {
    case json::value_t::null:
      out.reset();
      return {};
    case json::value_t::number_unsigned:
      out = v.get<std::uint64_t>();
      return {};
    // The parser stores non-negative integers as unsigned, so parsed text gets here only with
    // negatives such as -1. JSON built in code from a signed integer can also bring 0 or more,
    // which is accepted.
    case json::value_t::number_integer: {
      const auto n = v.get<std::int64_t>();
      if (n < 0) return std::unexpected(shell::invalid_value(v, expect_u64));
      out = static_cast<std::uint64_t>(n);
      return {};
    }
    // A fraction is judged by its stored type, not its value, so 5.0 is refused just like 5.5.
    // Listing the types without a default lets the compiler warn when one is not handled.
    case json::value_t::number_float:
    case json::value_t::boolean:
    case json::value_t::string:
    case json::value_t::object:
    case json::value_t::array:
    case json::value_t::binary:
    case json::value_t::discarded:
      return std::unexpected(shell::wrong_type(v, expect_u64));
  }
  return std::unexpected(shell::wrong_type(v, expect_u64));
}

// --- Records as field tables ----------------------------------------------------------

template <class Record>
struct field {
  // Matched exactly, including case, in the object form; the array form ignores it and goes by the
  // position in the table.
  std::string_view key;
  // Consulted only by `from_map`; for arrays the minimum length passed to `from_seq` decides what
  // may be absent.
  bool required;
  // A plain function pointer, which lambdas without captures convert to; that allows the tables to
  // be constexpr.
  read_result (*read)(const json &, Record &);
};

// The order here is the element order of the array form, so moving or inserting an entry changes
// what existing arrays mean. The "json" field is taken as text and its content is not parsed here.
constexpr std::array<field<TrackMeta>, 8> track_fields{{
    {"id", true, [](const json &v, TrackMeta &r) { return read_text(v, r.id); }},
    {"title", true, [](const json &v, TrackMeta &r) { return read_text(v, r.title); }},
    {"image", false, [](const json &v, TrackMeta &r) { return read_optional_text(v, r.image); }},
    {"artists", true, [](const json &v, TrackMeta &r) { return read_text(v, r.artists); }},
    {"duration", true, [](const json &v, TrackMeta &r) { return read_duration(v, r.duration); }},
    {"size", false, [](const json &v, TrackMeta &r) { return read_size(v, r.size); }},
    {"url", false, [](const json &v, TrackMeta &r) { return read_optional_text(v, r.url); }},
    {"json", true, [](const json &v, TrackMeta &r) { return read_text(v, r.json); }},
}};

// `is_curated` is not required: a missing one reads as false, but null is refused.
constexpr std::array<field<PlaylistMeta>, 8> playlist_fields{{
    {"id", true, [](const json &v, PlaylistMeta &r) { return read_text(v, r.id); }},
    {"title", true, [](const json &v, PlaylistMeta &r) { return read_text(v, r.title); }},
    {"description", false,
     [](const json &v, PlaylistMeta &r) { return read_optional_text(v, r.description); }},
    {"image", false, [](const json &v, PlaylistMeta &r) { return read_optional_text(v, r.image); }},
    {"is_private", true, [](const json &v, PlaylistMeta &r) { return read_flag(v, r.is_private); }},
    {"username", false, [](const json &v, PlaylistMeta &r) { return read_optional_text(v, r.username); }},
    {"user_image", false, [](const json &v, PlaylistMeta &r) { return read_optional_text(v, r.user_image); }},
    {"is_curated", false, [](const json &v, PlaylistMeta &r) { return read_flag(v, r.is_curated); }},
}};

// Reads what is present first and looks for gaps afterwards, so {"id": 1} reports the wrong type
// of the id, not the missing title. Keys without a table entry are skipped without an error.
template <class Record, std::size_t N>
std::expected<Record, std::string> from_map(const json &object, const std::array<field<Record>, N> &fields) {
  Record record{};
  // Tracks presence separately because a default value in the record, such as an empty title,
  // cannot be told from one that was sent.
  std::array<bool, N> seen{};
  for (const auto &[key, value] : object.items()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].key != key) continue;
      // `items()` walks a `json` object in sorted key order, so with several bad values the one
      // whose key sorts first is reported.
      if (auto ok = fields[i].read(value, record); !ok) return std::unexpected(std::move(ok.error()));
      seen[i] = true;
      break;
    }
  }
  // With several required keys absent, the first in table order is named.
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected(shell::missing_field(fields[i].key));
  }
  return record;
}

// Elements in field order; `min_length` of them must be present (the rest default), and
// the length checks come only after the elements that are there have been read.
template <class Record, std::size_t N>
std::expected<Record, std::string> from_seq(const json &array, const std::array<field<Record>, N> &fields,
                                            std::size_t min_length, std::string_view too_short) {
  Record record{};
  const std::size_t n = array.size();
  // Bounded by both sizes, so a short array is not read past its end and surplus elements are not
  // read at all.
  for (std::size_t i = 0; i < N && i < n; ++i) {
    if (auto ok = fields[i].read(array[i], record); !ok) return std::unexpected(std::move(ok.error()));
  }
  // A playlist array of 7 elements passes and leaves `is_curated` false, one of 6 fails here, and
  // one of 9 fails on the next line. Optional fields in the middle still need a place, filled with
  // null.
  if (n < min_length) return std::unexpected(shell::invalid_length(n, too_short));
  if (n > N) return std::unexpected(shell::invalid_length(n, "fewer elements in array"));
  return record;
}

// Picks the form by JSON type; a scalar or null is refused as a wrong type.
std::expected<TrackMeta, std::string> track_meta_from_value(const json &value) {
  if (value.is_object()) return track_meta_from_map(value);
  if (value.is_array()) return track_meta_from_seq(value);
  return std::unexpected(shell::wrong_type(value, "struct TrackMeta"));
}

std::expected<PlaylistMeta, std::string> playlist_meta_from_value(const json &value) {
  if (value.is_object()) return playlist_meta_from_map(value);
  if (value.is_array()) return playlist_meta_from_seq(value);
  return std::unexpected(shell::wrong_type(value, "struct PlaylistMeta"));
}

// --- Writing --------------------------------------------------------------------------

template <class T>
ordered_json optional_value(const std::optional<T> &value) {
  // Writes JSON null for an empty optional, so the key stays in the output instead of
  // disappearing.
  if (!value) return nullptr;
  return *value;
}

// Writes compact text and leaves non-ASCII characters as UTF-8. With `replace`, invalid UTF-8 in a
// title becomes the replacement character; the default handler would throw and lose the whole
// reply.
std::string dump(const ordered_json &value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Returns a value, not text, so the single-track and list functions share the same shape and
// encode it once.
ordered_json track_json(const OfflineTrack &t) {
  ordered_json j = ordered_json::object();
  j["id"] = t.id;
  j["position"] = t.position;
  j["title"] = t.title;
  j["image"] = optional_value(t.image);
  j["local_image"] = optional_value(t.local_image);
  j["json"] = t.json;
  // Written as a word through `serialize_track_status`, so the enum's numeric values can change
  // without altering the output.
  j["status"] = serialize_track_status(t.status);
  j["attempts"] = t.attempts;
  j["remote_url"] = optional_value(t.remote_url);
  j["size"] = optional_value(t.size);
  return j;
}

ordered_json summary_json(const PlaylistSummary &s) {
  ordered_json j = ordered_json::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["description"] = optional_value(s.description);
  j["image"] = optional_value(s.image);
  j["is_private"] = s.is_private;
  j["username"] = optional_value(s.username);
  j["user_image"] = optional_value(s.user_image);
  j["is_curated"] = s.is_curated;
  j["local_image"] = optional_value(s.local_image);
  j["paused"] = s.paused;
  j["total"] = s.total;
  j["completed"] = s.completed;
  j["failed"] = s.failed;
  return j;
}

// Visitor for the alternatives of `OfflineEvent`, each tagged by "kind" so a receiver can tell
// them apart. `std::visit` needs a matching overload for each alternative, so adding one without a
// body here does not compile.
struct event_json {
  ordered_json operator()(const OfflineEvent::State &e) const {
    ordered_json j = ordered_json::object();
    j["kind"] = "state";
    j["playlist"] = e.playlist;
    j["status"] = e.status;
    j["total"] = e.total;
    j["completed"] = e.completed;
    j["failed"] = e.failed;
    return j;
  }
  ordered_json operator()(const OfflineEvent::NeedUrls &e) const {
    ordered_json j = ordered_json::object();
    j["kind"] = "need-urls";
    j["playlist"] = e.playlist;
    return j;
  }
  ordered_json operator()(const OfflineEvent::Track &e) const {
    ordered_json j = ordered_json::object();
    j["kind"] = "track";
    j["playlist"] = e.playlist;
    j["track"] = e.track;
    j["status"] = e.status;
    return j;
  }
};

}  // namespace

// A failure from `shell::arg` is passed on unchanged; only conversion errors are wrapped with the
// key and command. The double dereference unwraps the expected first, then the pointer inside it.
std::expected<std::vector<TrackMeta>, std::string> track_metas_arg(const json &args, std::string_view key,
                                                                   std::string_view command) {
  auto value = shell::arg(args, key, command);
  if (!value) return std::unexpected(std::move(value.error()));
  auto tracks = track_metas_from_array(**value);
  if (!tracks) return std::unexpected(shell::invalid_args(key, command, tracks.error()));
  return tracks;
}

std::expected<PlaylistMeta, std::string> playlist_meta_arg(const json &args, std::string_view key,
                                                           std::string_view command) {
  auto value = shell::arg(args, key, command);
  if (!value) return std::unexpected(std::move(value.error()));
  auto playlist = playlist_meta_from_value(**value);
  if (!playlist) return std::unexpected(shell::invalid_args(key, command, playlist.error()));
  return playlist;
}

// All or nothing: one bad element discards the tracks already read, and the error does not say
// which element it was. An empty array gives an empty list.
std::expected<std::vector<TrackMeta>, std::string> track_metas_from_array(const json &value) {
  if (!value.is_array()) return std::unexpected(shell::wrong_type(value, "a sequence"));
  std::vector<TrackMeta> tracks;
  tracks.reserve(value.size());
  for (const auto &element : value) {
    auto track = track_meta_from_value(element);
    if (!track) return std::unexpected(std::move(track.error()));
    tracks.push_back(std::move(*track));
  }
  return tracks;
}

std::expected<TrackMeta, std::string> track_meta_from_map(const json &object) {
  return from_map(object, track_fields);
}

std::expected<TrackMeta, std::string> track_meta_from_seq(const json &array) {
  // All 8 positions are needed, though image, size and url may be null there.
  return from_seq(array, track_fields, 8, "struct TrackMeta with 8 elements");
}

std::expected<PlaylistMeta, std::string> playlist_meta_from_map(const json &object) {
  return from_map(object, playlist_fields);
}

std::expected<PlaylistMeta, std::string> playlist_meta_from_seq(const json &array) {
  // The minimum is 7 because the last field, `is_curated`, may be left off; the error text still
  // names the full 8.
  return from_seq(array, playlist_fields, 7, "struct PlaylistMeta with 8 elements");
}

std::string_view serialize_track_status(TrackStatus status) noexcept {
  switch (status) {
    case TrackStatus::pending:
      return "pending";
    case TrackStatus::downloading:
      return "downloading";
    case TrackStatus::completed:
      return "completed";
    case TrackStatus::failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "pending";
}

// The reverse of `serialize_track_status`. Unknown or empty text falls through to pending together
// with "pending" itself, so this never fails; the comparison is case-sensitive.
TrackStatus track_status_from_text(std::string_view text) noexcept {
  if (text == "downloading") return TrackStatus::downloading;
  if (text == "completed") return TrackStatus::completed;
  if (text == "failed") return TrackStatus::failed;
  return TrackStatus::pending;
}

std::string serialize_offline_track(const OfflineTrack &track) {
  return dump(track_json(track));
}

std::string serialize_playlist_summary(const PlaylistSummary &summary) {
  return dump(summary_json(summary));
}

std::string serialize_offline_event(const OfflineEvent &event) {
  return dump(std::visit(event_json{}, event.value));
}

std::string serialize_offline_tracks(std::span<const OfflineTrack> tracks) {
  // Starting from an explicit array makes an empty span come out as "[]"; a default-constructed
  // value would be written as null.
  ordered_json array = ordered_json::array();
  for (const auto &t : tracks) array.push_back(track_json(t));
  return dump(array);
}

// Same scheme as the track list: the elements are gathered into one array and dumped once, in the
// order of the span.
std::string serialize_playlist_summaries(std::span<const PlaylistSummary> summaries) {
  ordered_json array = ordered_json::array();
  for (const auto &s : summaries) array.push_back(summary_json(s));
  return dump(array);
}

}  // namespace app::offline
