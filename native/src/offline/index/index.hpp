#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "offline/index/sqlite.hpp"
#include "offline/records.hpp"

// The per-account offline index ("index.sqlite"): stored playlists, stored tracks with
// their download state, and the links saying which playlist holds which track where.
//
// Every operation is a plain synchronous function over one connection. None takes a
// lock: the caller holds the store's index lock across each call, because the
// connection is opened without SQLite's own mutex. No operation leaves a transaction
// open, so the lock may be released between any two calls. Errors are the database's
// own message text (or ours for a refused column value); callers pass them on as is.
namespace app::offline {

template <class T = void>
using index_result = std::expected<T, std::string>;

using index_connection = sqlite::database;

// Creates the parent folder, opens or creates the database (read-write, URI names,
// no SQLite mutex, extended result codes, 5,000 ms busy time-out), switches to the
// write-ahead log, applies the schema and adds `playlists.is_curated` when missing.
[[nodiscard]] index_result<index_connection> open_index(const std::filesystem::path &path);

// --- Flows behind the commands that hand over playlists -------------------------------

struct stored_playlist {
  bool inserted = false;             // this call made the playlist's row
  std::vector<std::string> orphans;  // tracks no playlist holds any more (rows gone)
};

// offline_download: a curated playlist that holds tracks only gets fresh addresses;
// any other is upserted and its track list replaced.
[[nodiscard]] index_result<stored_playlist> store_playlist(index_connection &db, const PlaylistMeta &playlist,
                                                           std::span<const TrackMeta> tracks);
// offline_sync: nothing (no value) when the playlist is not stored; otherwise as
// store_playlist, after marking it curated when the record says so.
[[nodiscard]] index_result<std::optional<std::vector<std::string>>> sync_playlist(
    index_connection &db, const PlaylistMeta &playlist, std::span<const TrackMeta> tracks);
// offline_update_urls: a curated playlist that holds tracks takes only the addresses of
// tracks it holds (completed tracks keep theirs); any other gets its list replaced.
[[nodiscard]] index_result<std::vector<std::string>> refresh_remote_urls(index_connection &db,
                                                                         std::string_view playlist_id,
                                                                         std::span<const TrackMeta> tracks);

// --- Writes ---------------------------------------------------------------------------

// One transaction: links not in `tracks` go, every track is upserted (state, attempts and
// stored cover of an existing row stay; a completed track keeps its address; absent
// `size` and `url` keep the stored ones), links take the list's indexes, orphans go.
[[nodiscard]] index_result<std::vector<std::string>> replace_playlist_tracks(
    index_connection &db, std::string_view playlist_id, std::span<const TrackMeta> tracks);
// true when the row was inserted. An update keeps `paused` and `created_at`, clears the
// stored cover name when the cover address changed, and never un-curates.
[[nodiscard]] index_result<bool> upsert_playlist(index_connection &db, const PlaylistMeta &playlist);
// Inside the caller's transaction: deletes tracks without a link and returns their ids.
[[nodiscard]] index_result<std::vector<std::string>> delete_orphan_tracks(index_connection &db);
// One transaction: the playlist's links and row, then the orphans (returned).
[[nodiscard]] index_result<std::vector<std::string>> remove_playlist(index_connection &db,
                                                                     std::string_view playlist_id);
// Deletes every row (links, tracks, playlists; each its own commit). Schema stays.
[[nodiscard]] index_result<> wipe_index(index_connection &db);

[[nodiscard]] index_result<bool> playlist_curated_nonempty(index_connection &db,
                                                           std::string_view playlist_id);
[[nodiscard]] index_result<bool> playlist_exists(index_connection &db, std::string_view playlist_id);

// Single-row updates; an id that is not stored changes nothing and is not an error.
[[nodiscard]] index_result<> mark_playlist_curated(index_connection &db, std::string_view playlist_id);
[[nodiscard]] index_result<> set_playlist_paused(index_connection &db, std::string_view playlist_id,
                                                 bool paused);
[[nodiscard]] index_result<> set_playlist_local_image(index_connection &db, std::string_view playlist_id,
                                                      std::string_view file_name);
[[nodiscard]] index_result<> set_track_local_image(index_connection &db, std::string_view track_id,
                                                   std::string_view file_name);
[[nodiscard]] index_result<> set_track_status(index_connection &db, std::string_view track_id,
                                              TrackStatus status, std::uint32_t attempts);
// Every downloading track of the account becomes pending.
[[nodiscard]] index_result<> reset_downloading_tracks(index_connection &db);
// The playlist's failed tracks become pending with 0 attempts (for every playlist that
// holds them: the track row is shared).
[[nodiscard]] index_result<> reset_failed_tracks(index_connection &db, std::string_view playlist_id);

// --- Queries (a failure returns no rows, only the error) ------------------------------

// Every stored playlist with its counts, newest first.
[[nodiscard]] index_result<std::vector<PlaylistSummary>> list_playlists(index_connection &db);
// The playlist's tracks by position; empty for an id that is not stored.
[[nodiscard]] index_result<std::vector<OfflineTrack>> list_playlist_tracks(index_connection &db,
                                                                           std::string_view playlist_id);
// What the download worker needs of a track it may still fetch: no title, no stored JSON.
struct track_to_fetch {
  std::string id;
  TrackStatus status = TrackStatus::pending;
  std::uint32_t attempts = 0;
  std::optional<std::string> remote_url;
  std::optional<std::string> image;
  std::optional<std::string> local_image;
};
// The playlist's pending and downloading tracks by position (a status text the index does
// not know reads as pending); empty for an id that is not stored.
[[nodiscard]] index_result<std::vector<track_to_fetch>> playlist_tracks_to_fetch(
    index_connection &db, std::string_view playlist_id);
// The first of those whose id is not in `skipped`, or none. The statement is the same;
// only the rows up to that one are read into records, so the worker's re-read before
// every track does not copy the whole rest of the list.
[[nodiscard]] index_result<std::optional<track_to_fetch>> next_track_to_fetch(
    index_connection &db, std::string_view playlist_id, const std::set<std::string> &skipped);
// The current address of a track the playlist holds: none when it holds no such track or
// the address is null.
[[nodiscard]] index_result<std::optional<std::string>> playlist_track_url(index_connection &db,
                                                                          std::string_view playlist_id,
                                                                          std::string_view track_id);
// Unpaused playlists holding a pending or downloading track, oldest first, each once.
[[nodiscard]] index_result<std::vector<std::string>> pending_playlist_ids(index_connection &db);
[[nodiscard]] index_result<std::vector<std::string>> completed_track_ids(index_connection &db);
// Tracks that are pending, downloading or failed.
[[nodiscard]] index_result<std::unordered_set<std::string>> unfinished_track_ids(index_connection &db);
[[nodiscard]] index_result<std::unordered_set<std::string>> all_track_ids(index_connection &db);
// false for an id that is not stored.
[[nodiscard]] index_result<bool> playlist_paused(index_connection &db, std::string_view playlist_id);

}  // namespace app::offline
