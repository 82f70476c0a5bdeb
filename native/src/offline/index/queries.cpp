/*
 * Read queries over the offline index: playlist summaries, a playlist's tracks, the next track to
 * download, and lists or sets of ids. A query prepares its statement, binds any ids as parameters,
 * steps through the rows and copies them into records by column number, so a SELECT list and its
 * reader must change together. A failure to prepare, bind, step or read is returned as text
 * instead of a partial result. Nothing here takes the index lock; callers that share the
 * connection hold it around the call.
 */
#include <utility>

#include "offline/index/index.hpp"
#include "offline/index/index_internal.hpp"

namespace app::offline {
namespace {

using detail::forward;

// Reads every row with `read`, or fails as a whole: a value that its typed read refuses
// ends the query without a partial list.
template <class Row, class Read>
index_result<std::vector<Row>> read_rows(sqlite::statement &stmt, Read &&read) {
  std::vector<Row> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more) return forward(more);
    if (!*more) break;
    // The row must be copied out before the next step(), which replaces the statement's current
    // row.
    auto row = read(stmt);
    if (!row) return forward(row);
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Assigns a typed read to `out`, or keeps the error in `failure`.
template <class T, class U>
bool take(sqlite::result<T> &&value, U &out, std::string &failure) {
  // The bool lets readers chain calls with &&: the first refused column stops the chain, so
  // `failure` holds that column's error and no later read overwrites it.
  if (!value) {
    failure = std::move(value.error());
    return false;
  }
  out = std::move(*value);
  return true;
}

// Column numbers follow the SELECT list of list_playlists: 0 to 8 come from the playlist row, 9 to
// 11 are the counts and 12 is the computed curated flag. Swapping two columns of the same type
// there would go unnoticed by the typed reads.
index_result<PlaylistSummary> read_summary(const sqlite::statement &s) {
  PlaylistSummary p;
  std::string e;
  if (take(s.text(0), p.id, e) && take(s.text(1), p.title, e) && take(s.optional_text(2), p.description, e) &&
      take(s.optional_text(3), p.image, e) && take(s.flag(4), p.is_private, e) &&
      take(s.optional_text(5), p.username, e) && take(s.optional_text(6), p.user_image, e) &&
      take(s.optional_text(7), p.local_image, e) && take(s.flag(8), p.paused, e) &&
      take(s.u32(9), p.total, e) && take(s.u32(10), p.completed, e) && take(s.u32(11), p.failed, e) &&
      take(s.flag(12), p.is_curated, e)) {
    return p;
  }
  return std::unexpected(std::move(e));
}

// Column numbers follow the SELECT list of list_playlist_tracks. Status goes through a local
// string because it becomes an enum only after the whole chain has succeeded.
index_result<OfflineTrack> read_track(const sqlite::statement &s) {
  OfflineTrack t;
  std::string e;
  std::string status;
  std::optional<std::int64_t> size;
  if (take(s.text(0), t.id, e) && take(s.i64(1), t.position, e) && take(s.text(2), t.title, e) &&
      take(s.optional_text(3), t.image, e) && take(s.optional_text(4), t.local_image, e) &&
      take(s.text(5), t.json, e) && take(s.text(6), status, e) && take(s.u32(7), t.attempts, e) &&
      take(s.optional_text(8), t.remote_url, e) && take(s.optional_i64(9), size, e)) {
    t.status = track_status_from_text(status);
    // Sizes are stored as the signed integer with the same 64 bits.
    if (size) t.size = static_cast<std::uint64_t>(*size);
    return t;
  }
  return std::unexpected(std::move(e));
}

// `Out` decides the shape: a vector keeps the order of the rows, a set does not. Nothing is bound
// here, so the SQL must have no parameters.
template <class Out>
index_result<Out> ids_of(index_connection &db, const char *sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return forward(stmt);
  return detail::collect_ids<Out>(*stmt);
}

}  // namespace

// The LEFT JOINs keep a playlist without tracks in the list. Its COUNT is 0 but its SUMs are NULL,
// which u32() refuses, hence the COALESCE. Tracks that are completed, failed and pending give
// total 3, completed 1, failed 1. The curated flag reads false while a playlist has no tracks.
index_result<std::vector<PlaylistSummary>> list_playlists(index_connection &db) {
  // One grouped statement over the three tables, so the counts are always those of the
  // links and tracks as they are now, whoever wrote them.
  auto stmt = db.prepare(
      "SELECT p.id, p.title, p.description, p.image, p.is_private, p.username, p.user_image, "
      "p.local_image, p.paused, COUNT(t.id), COALESCE(SUM(t.status = 'completed'), 0), "
      "COALESCE(SUM(t.status = 'failed'), 0), p.is_curated AND COUNT(t.id) > 0 "
      "FROM playlists p LEFT JOIN playlist_tracks pt ON pt.playlist_id = p.id "
      "LEFT JOIN tracks t ON t.id = pt.track_id GROUP BY p.id ORDER BY p.created_at DESC");
  if (!stmt) return forward(stmt);
  return read_rows<PlaylistSummary>(*stmt, read_summary);
}

// An unknown playlist gives an empty list, not an error.
index_result<std::vector<OfflineTrack>> list_playlist_tracks(index_connection &db,
                                                             std::string_view playlist_id) {
  auto stmt = db.prepare(
      "SELECT t.id, pt.position, t.title, t.image, t.local_image, t.json, t.status, t.attempts, "
      "t.remote_url, t.size FROM playlist_tracks pt JOIN tracks t ON t.id = pt.track_id "
      "WHERE pt.playlist_id = ?1 ORDER BY pt.position");
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(1, playlist_id); !ok) return forward(ok);
  return read_rows<OfflineTrack>(*stmt, read_track);
}

namespace {

// Only 'completed' and 'failed' are finished; every other text reads as pending.
constexpr const char *to_fetch_sql =
    "SELECT t.id, t.status, t.attempts, t.remote_url, t.image, t.local_image "
    "FROM playlist_tracks pt JOIN tracks t ON t.id = pt.track_id "
    "WHERE pt.playlist_id = ?1 AND t.status NOT IN ('completed', 'failed') ORDER BY pt.position";

// Shared by both queries that run to_fetch_sql, so its column order binds them alike.
index_result<track_to_fetch> read_to_fetch(const sqlite::statement &s) {
  track_to_fetch t;
  std::string e;
  std::string status;
  if (take(s.text(0), t.id, e) && take(s.text(1), status, e) && take(s.u32(2), t.attempts, e) &&
      take(s.optional_text(3), t.remote_url, e) && take(s.optional_text(4), t.image, e) &&
      take(s.optional_text(5), t.local_image, e)) {
    t.status = track_status_from_text(status);
    return t;
  }
  return std::unexpected(std::move(e));
}

}  // namespace

index_result<std::vector<track_to_fetch>> playlist_tracks_to_fetch(index_connection &db,
                                                                   std::string_view playlist_id) {
  auto stmt = db.prepare(to_fetch_sql);
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(1, playlist_id); !ok) return forward(ok);
  return read_rows<track_to_fetch>(*stmt, read_to_fetch);
}

// Walks the same rows as playlist_tracks_to_fetch but stops at the first id outside `skipped`: for
// a, b, c with a skipped it returns b and never steps to c. An empty optional means that no
// candidate is left.
index_result<std::optional<track_to_fetch>> next_track_to_fetch(index_connection &db,
                                                                std::string_view playlist_id,
                                                                const std::set<std::string> &skipped) {
  auto stmt = db.prepare(to_fetch_sql);
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(1, playlist_id); !ok) return forward(ok);
  for (;;) {
    auto more = stmt->step();
    if (!more) return forward(more);
    if (!*more) return std::optional<track_to_fetch>{};
    // Only the id is read before the skip test, so a bad value in another column of a skipped row
    // cannot end the search.
    auto id = stmt->text(0);
    if (!id) return forward(id);
    if (skipped.contains(*id)) continue;
    auto row = read_to_fetch(*stmt);
    if (!row) return forward(row);
    return std::optional(std::move(*row));
  }
}

// The result is empty both when the playlist does not hold the track and when the track has no
// URL; callers cannot tell the two apart.
index_result<std::optional<std::string>> playlist_track_url(index_connection &db,
                                                            std::string_view playlist_id,
                                                            std::string_view track_id) {
  auto stmt = db.prepare(
      "SELECT t.remote_url FROM playlist_tracks pt JOIN tracks t ON t.id = pt.track_id "
      "WHERE pt.playlist_id = ?1 AND pt.track_id = ?2");
  if (!stmt) return forward(stmt);
  if (auto ok = detail::all_bound({stmt->bind_text(1, playlist_id), stmt->bind_text(2, track_id)}); !ok)
    return forward(ok);
  auto row = stmt->step();
  if (!row) return forward(row);
  if (!*row) return std::optional<std::string>{};
  return stmt->optional_text(0);
}

// The join yields one row per matching track, so without DISTINCT a playlist with five pending
// tracks would appear five times. Playlists whose unfinished tracks have all failed are left out.
index_result<std::vector<std::string>> pending_playlist_ids(index_connection &db) {
  return ids_of<std::vector<std::string>>(
      db,
      "SELECT DISTINCT p.id FROM playlists p JOIN playlist_tracks pt ON pt.playlist_id = p.id "
      "JOIN tracks t ON t.id = pt.track_id "
      "WHERE p.paused = 0 AND t.status IN ('pending', 'downloading') ORDER BY p.created_at");
}

index_result<std::vector<std::string>> completed_track_ids(index_connection &db) {
  return ids_of<std::vector<std::string>>(db, "SELECT id FROM tracks WHERE status = 'completed'");
}

// Failed tracks count as unfinished here, although to_fetch_sql passes over them.
index_result<std::unordered_set<std::string>> unfinished_track_ids(index_connection &db) {
  return ids_of<std::unordered_set<std::string>>(
      db, "SELECT id FROM tracks WHERE status IN ('pending', 'downloading', 'failed')");
}

index_result<std::unordered_set<std::string>> all_track_ids(index_connection &db) {
  return ids_of<std::unordered_set<std::string>>(db, "SELECT id FROM tracks");
}

index_result<bool> playlist_paused(index_connection &db, std::string_view playlist_id) {
  auto stmt = db.prepare("SELECT paused FROM playlists WHERE id = ?1");
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(1, playlist_id); !ok) return forward(ok);
  auto row = stmt->step();
  if (!row) return forward(row);
  // A playlist that is not in the index counts as not paused.
  if (!*row) return false;
  return stmt->flag(0);
}

}  // namespace app::offline
