#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// The records the offline commands and events exchange with the pages, and their JSON
// forms. Readers are strict (the page's values become index rows and file names);
// writers emit compact JSON with keys in a fixed order and explicit nulls, because the
// pages compare these payloads field by field.
namespace app::offline {

// A track as the page hands it to the offline commands.
struct TrackMeta {
  std::string id{};
  std::string title{};
  std::optional<std::string> image{};
  std::string artists{};  // the artists' names, already joined
  double duration = 0;    // seconds
  std::optional<std::uint64_t> size{};
  std::optional<std::string> url{};  // the current media address
  std::string json{};                // the service's whole track record, as text
};

// A playlist as the page hands it to the offline commands.
struct PlaylistMeta {
  std::string id{};
  std::string title{};
  std::optional<std::string> description{};
  std::optional<std::string> image{};
  bool is_private = false;
  std::optional<std::string> username{};
  std::optional<std::string> user_image{};
  bool is_curated = false;
};

// A stored track's download state; the numbers are the order the pages know.
enum class TrackStatus { pending = 0, downloading = 1, completed = 2, failed = 3 };

// One row of a playlist's stored track list (the result of `offline_tracks`).
struct OfflineTrack {
  std::string id{};
  std::int64_t position = 0;
  std::string title{};
  std::optional<std::string> image{};
  std::optional<std::string> local_image{};
  std::string json{};
  TrackStatus status = TrackStatus::pending;
  std::uint32_t attempts = 0;
  std::optional<std::string> remote_url{};
  std::optional<std::uint64_t> size{};
};

// One stored playlist with its progress counts (the result of `offline_playlists`).
struct PlaylistSummary {
  std::string id{};
  std::string title{};
  std::optional<std::string> description{};
  std::optional<std::string> image{};
  bool is_private = false;
  std::optional<std::string> username{};
  std::optional<std::string> user_image{};
  bool is_curated = false;
  std::optional<std::string> local_image{};
  bool paused = false;
  std::uint32_t total = 0;
  std::uint32_t completed = 0;
  std::uint32_t failed = 0;
};

// The payload of `offline://state`, `offline://need-urls` and `offline://track`. The
// status fields hold the word itself ("queued", "downloading", ...), chosen by the sender.
struct OfflineStateEvent {
  std::string playlist{};
  std::string status{};
  std::uint32_t total = 0;
  std::uint32_t completed = 0;
  std::uint32_t failed = 0;
};
struct OfflineNeedUrlsEvent {
  std::string playlist{};
};
struct OfflineTrackEvent {
  std::string playlist{};
  std::string track{};
  std::string status{};
};
struct OfflineEvent {
  using State = OfflineStateEvent;
  using NeedUrls = OfflineNeedUrlsEvent;
  using Track = OfflineTrackEvent;
  std::variant<State, NeedUrls, Track> value{};
};

// --- Reading command arguments -------------------------------------------------------
// The `*_arg` readers look `key` up in the command's argument object and fail with the
// whole rejection text ("invalid args `KEY` for command `NAME`: ..."). The `*_from_*`
// readers fail with the JSON reader's message alone. Any thread; nothing is kept.

[[nodiscard]] std::expected<std::vector<TrackMeta>, std::string> track_metas_arg(const nlohmann::json &args,
                                                                                 std::string_view key,
                                                                                 std::string_view command);
[[nodiscard]] std::expected<PlaylistMeta, std::string> playlist_meta_arg(const nlohmann::json &args,
                                                                         std::string_view key,
                                                                         std::string_view command);

[[nodiscard]] std::expected<std::vector<TrackMeta>, std::string> track_metas_from_array(
    const nlohmann::json &value);
[[nodiscard]] std::expected<TrackMeta, std::string> track_meta_from_map(const nlohmann::json &object);
[[nodiscard]] std::expected<TrackMeta, std::string> track_meta_from_seq(const nlohmann::json &array);
[[nodiscard]] std::expected<PlaylistMeta, std::string> playlist_meta_from_map(const nlohmann::json &object);
[[nodiscard]] std::expected<PlaylistMeta, std::string> playlist_meta_from_seq(const nlohmann::json &array);

// --- Statuses ------------------------------------------------------------------------

// "pending", "downloading", "completed" or "failed".
[[nodiscard]] std::string_view serialize_track_status(TrackStatus status) noexcept;
// The index's text back: exactly "downloading", "completed" or "failed" give those
// values (byte for byte); anything else, "pending" included, is pending.
[[nodiscard]] TrackStatus track_status_from_text(std::string_view text) noexcept;

// --- Writing -------------------------------------------------------------------------
// Compact JSON, keys in the records' field order, null for every absent value. Never
// fails: text that is not valid UTF-8 is written with replacement characters.

[[nodiscard]] std::string serialize_offline_track(const OfflineTrack &track);
[[nodiscard]] std::string serialize_playlist_summary(const PlaylistSummary &summary);
[[nodiscard]] std::string serialize_offline_event(const OfflineEvent &event);
// The command results: JSON arrays of the records above, element after element.
[[nodiscard]] std::string serialize_offline_tracks(std::span<const OfflineTrack> tracks);
[[nodiscard]] std::string serialize_playlist_summaries(std::span<const PlaylistSummary> summaries);

}  // namespace app::offline
