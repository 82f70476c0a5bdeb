#include "offline/index/index.hpp"

#include <sqlite3.h>

#include <chrono>
#include <unordered_set>

#include "offline/index/index_internal.hpp"

namespace app::offline {
namespace {

using detail::all_bound;
using detail::forward;

// The `playlists` statement lacks `is_curated` on purpose: the migration adds it, to new
// and old files alike, so the column is always the table's last. The file holds exactly
// these three tables and one index.
constexpr const char *schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS playlists (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  description TEXT,
  image TEXT,
  is_private INTEGER NOT NULL DEFAULT 0,
  username TEXT,
  user_image TEXT,
  paused INTEGER NOT NULL DEFAULT 0,
  local_image TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tracks (
  id TEXT PRIMARY KEY,
  json TEXT NOT NULL,
  title TEXT NOT NULL,
  image TEXT,
  artists TEXT,
  duration REAL,
  size INTEGER,
  remote_url TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  attempts INTEGER NOT NULL DEFAULT 0,
  local_image TEXT
);
CREATE TABLE IF NOT EXISTS playlist_tracks (
  playlist_id TEXT NOT NULL,
  track_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (playlist_id, track_id)
);
CREATE INDEX IF NOT EXISTS playlist_tracks_track ON playlist_tracks(track_id);

PRAGMA user_version = 1;
)sql";

// Objects outside the schema that an earlier build of this program put into the file:
// kept playlist counts, the trigger that followed status changes, and two more indexes.
// Kept counts go stale whenever another connection changes links or tracks. Every open
// drops them, in one transaction, so such a file returns to the schema above.
constexpr const char *drop_extras_sql = R"sql(
DROP TRIGGER IF EXISTS playlist_counts_status;
DROP TABLE IF EXISTS playlist_counts;
DROP INDEX IF EXISTS tracks_status;
DROP INDEX IF EXISTS playlist_tracks_position;
)sql";

// Runs `body` inside "BEGIN DEFERRED" ... "COMMIT". Any failure rolls back (a failing
// rollback is ignored, since the first failure is what the caller needs) and is returned.
template <class Body>
auto transaction(index_connection &db, Body &&body) -> decltype(body()) {
  if (auto begun = db.exec("BEGIN DEFERRED"); !begun) return forward(begun);
  auto result = body();
  if (!result) {
    (void)db.exec("ROLLBACK");
    return result;
  }
  if (auto committed = db.exec("COMMIT"); !committed) {
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
    return forward(committed);
  }
  return result;
}

// Prepares one statement, binds ?1 = id and runs it.
index_result<> run_with_id(index_connection &db, const char *sql, std::string_view id) {
  auto stmt = db.prepare(sql);
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(1, id); !ok) return forward(ok);
  return stmt->run();
}

index_result<bool> has_row(index_connection &db, const char *sql, std::string_view id) {
  auto stmt = db.prepare(sql);
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(1, id); !ok) return forward(ok);
  return stmt->step();
}

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::optional<std::int64_t> stored_size(const std::optional<std::uint64_t> &size) {
  // The unsigned count is kept as the signed 64-bit integer with the same bits.
  if (!size) return std::nullopt;
  return static_cast<std::int64_t>(*size);
}

// Only addresses of tracks the playlist holds; completed tracks keep theirs.
index_result<> update_remote_urls(index_connection &db, std::string_view playlist_id,
                                  std::span<const TrackMeta> tracks) {
  auto stmt = db.prepare(
      "UPDATE tracks SET remote_url = CASE WHEN status = 'completed' THEN remote_url "
      "ELSE COALESCE(?2, remote_url) END "
      "WHERE id = ?1 AND id IN (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?3)");
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(3, playlist_id); !ok) return forward(ok);
  for (const auto &track : tracks) {
    if (auto ok = all_bound({stmt->bind_text(1, track.id), stmt->bind_optional_text(2, track.url)}); !ok) {
      return forward(ok);
    }
    if (auto ok = stmt->run(); !ok) return forward(ok);
  }
  return {};
}

}  // namespace

index_result<index_connection> open_index(const std::filesystem::path &path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  auto db = index_connection::open(
      path, {.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
             .busy_timeout_ms = 5000,
             .extended_codes = true});
  if (!db) return db;
  // Where the file cannot use the write-ahead log it keeps its mode; that is not a failure.
  if (auto ok = db->exec("PRAGMA journal_mode = WAL"); !ok) return forward(ok);
  // In write-ahead logging, NORMAL syncs the log at checkpoints instead of at every
  // commit: a power cut (not a crash of the program) can undo the last commits, never
  // corrupt the file. For the downloader that costs at most a track's last status words,
  // which its start-up reconcile puts right: a track whose "completed" was lost reads
  // pending and is fetched once more, and a "completed" row whose file is gone becomes
  // pending. A playlist handed over in the last moment before the cut may have to be
  // handed over again. Each track makes several commits, so this removes most of the
  // worker's waits for the disk; the finished track files are still synced one by one.
  if (auto ok = db->exec("PRAGMA synchronous = NORMAL"); !ok) return forward(ok);
  // 16 MiB of page cache (the default is 2 MiB): replacing a list of thousands of tracks
  // then works in memory until its commit instead of spilling and re-reading pages.
  if (auto ok = db->exec("PRAGMA cache_size = -16384"); !ok) return forward(ok);
  if (auto ok = db->exec(schema_sql); !ok) return forward(ok);

  auto probe = db->prepare("SELECT 1 FROM pragma_table_info('playlists') WHERE name = ?1");
  if (!probe) return forward(probe);
  if (auto ok = probe->bind_text(1, "is_curated"); !ok) return forward(ok);
  auto has_column = probe->step();
  if (!has_column) return forward(has_column);
  probe->reset();
  if (!*has_column) {
    if (auto ok = db->exec("ALTER TABLE playlists ADD COLUMN is_curated INTEGER NOT NULL DEFAULT 0"); !ok) {
      return forward(ok);
    }
  }
  auto dropped = transaction(*db, [&]() -> index_result<> { return db->exec(drop_extras_sql); });
  if (!dropped) return forward(dropped);
  return db;
}

// --- Flows ----------------------------------------------------------------------------

index_result<stored_playlist> store_playlist(index_connection &db, const PlaylistMeta &playlist,
                                             std::span<const TrackMeta> tracks) {
  auto curated = playlist_curated_nonempty(db, playlist.id);
  if (!curated) return forward(curated);
  if (*curated) {
    auto orphans = refresh_remote_urls(db, playlist.id, tracks);
    if (!orphans) return forward(orphans);
    return stored_playlist{.inserted = false, .orphans = std::move(*orphans)};
  }
  // The upsert commits on its own: a failing replacement leaves the playlist row written.
  auto inserted = upsert_playlist(db, playlist);
  if (!inserted) return forward(inserted);
  auto orphans = replace_playlist_tracks(db, playlist.id, tracks);
  if (!orphans) return forward(orphans);
  return stored_playlist{.inserted = *inserted, .orphans = std::move(*orphans)};
}

index_result<std::optional<std::vector<std::string>>> sync_playlist(index_connection &db,
                                                                    const PlaylistMeta &playlist,
                                                                    std::span<const TrackMeta> tracks) {
  auto exists = playlist_exists(db, playlist.id);
  if (!exists) return forward(exists);
  if (!*exists) return std::optional<std::vector<std::string>>{};
  if (playlist.is_curated) {
    if (auto ok = mark_playlist_curated(db, playlist.id); !ok) return forward(ok);
  }
  auto curated = playlist_curated_nonempty(db, playlist.id);
  if (!curated) return forward(curated);
  if (*curated) {
    auto orphans = refresh_remote_urls(db, playlist.id, tracks);
    if (!orphans) return forward(orphans);
    return std::optional(std::move(*orphans));
  }
  if (auto updated = upsert_playlist(db, playlist); !updated) return forward(updated);
  auto orphans = replace_playlist_tracks(db, playlist.id, tracks);
  if (!orphans) return forward(orphans);
  return std::optional(std::move(*orphans));
}

index_result<std::vector<std::string>> refresh_remote_urls(index_connection &db, std::string_view playlist_id,
                                                           std::span<const TrackMeta> tracks) {
  auto curated = playlist_curated_nonempty(db, playlist_id);
  if (!curated) return forward(curated);
  if (!*curated) return replace_playlist_tracks(db, playlist_id, tracks);
  return transaction(db, [&]() -> index_result<std::vector<std::string>> {
    if (auto ok = update_remote_urls(db, playlist_id, tracks); !ok) return forward(ok);
    return std::vector<std::string>{};
  });
}

// --- Writes ---------------------------------------------------------------------------

index_result<std::vector<std::string>> replace_playlist_tracks(index_connection &db,
                                                               std::string_view playlist_id,
                                                               std::span<const TrackMeta> tracks) {
  return transaction(db, [&]() -> index_result<std::vector<std::string>> {
    auto held = db.prepare("SELECT track_id FROM playlist_tracks WHERE playlist_id = ?1");
    if (!held) return forward(held);
    if (auto ok = held->bind_text(1, playlist_id); !ok) return forward(ok);
    auto current = detail::collect_ids<std::vector<std::string>>(*held);
    if (!current) return forward(current);

    std::unordered_set<std::string_view> listed;
    listed.reserve(tracks.size());
    for (const auto &track : tracks) listed.insert(track.id);

    auto unlink = db.prepare("DELETE FROM playlist_tracks WHERE playlist_id = ?1 AND track_id = ?2");
    if (!unlink) return forward(unlink);
    if (auto ok = unlink->bind_text(1, playlist_id); !ok) return forward(ok);
    for (const auto &id : *current) {
      if (listed.contains(id)) continue;
      if (auto ok = unlink->bind_text(2, id); !ok) return forward(ok);
      if (auto ok = unlink->run(); !ok) return forward(ok);
    }

    auto upsert = db.prepare(
        "INSERT INTO tracks (id, json, title, image, artists, duration, size, remote_url) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(id) DO UPDATE SET json = excluded.json, title = excluded.title, "
        "image = excluded.image, artists = excluded.artists, duration = excluded.duration, "
        "size = COALESCE(excluded.size, tracks.size), "
        "remote_url = CASE WHEN tracks.status = 'completed' THEN tracks.remote_url "
        "ELSE COALESCE(excluded.remote_url, tracks.remote_url) END");
    if (!upsert) return forward(upsert);
    auto link = db.prepare(
        "INSERT INTO playlist_tracks (playlist_id, track_id, position) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(playlist_id, track_id) DO UPDATE SET position = excluded.position");
    if (!link) return forward(link);
    if (auto ok = link->bind_text(1, playlist_id); !ok) return forward(ok);

    std::int64_t position = 0;
    for (const auto &track : tracks) {
      if (auto ok = all_bound({upsert->bind_text(1, track.id), upsert->bind_text(2, track.json),
                               upsert->bind_text(3, track.title), upsert->bind_optional_text(4, track.image),
                               upsert->bind_text(5, track.artists), upsert->bind_real(6, track.duration),
                               upsert->bind_optional_int(7, stored_size(track.size)),
                               upsert->bind_optional_text(8, track.url)});
          !ok) {
        return forward(ok);
      }
      if (auto ok = upsert->run(); !ok) return forward(ok);
      if (auto ok = all_bound({link->bind_text(2, track.id), link->bind_int(3, position)}); !ok) {
        return forward(ok);
      }
      if (auto ok = link->run(); !ok) return forward(ok);
      ++position;
    }
    return delete_orphan_tracks(db);
  });
}

index_result<bool> upsert_playlist(index_connection &db, const PlaylistMeta &p) {
  auto stored = playlist_exists(db, p.id);
  if (!stored) return forward(stored);
  if (*stored) {
    // The CASE sees the row as it was: the stored cover name survives only when the
    // address is unchanged (IS treats two nulls as equal).
    auto stmt = db.prepare(
        "UPDATE playlists SET title=?2, description=?3, image=?4, is_private=?5, username=?6, "
        "user_image=?7, local_image = CASE WHEN image IS ?4 THEN local_image ELSE NULL END, "
        "is_curated = MAX(is_curated, ?8) WHERE id=?1");
    if (!stmt) return forward(stmt);
    if (auto ok =
            all_bound({stmt->bind_text(1, p.id), stmt->bind_text(2, p.title),
                       stmt->bind_optional_text(3, p.description), stmt->bind_optional_text(4, p.image),
                       stmt->bind_int(5, p.is_private ? 1 : 0), stmt->bind_optional_text(6, p.username),
                       stmt->bind_optional_text(7, p.user_image), stmt->bind_int(8, p.is_curated ? 1 : 0)});
        !ok) {
      return forward(ok);
    }
    if (auto ok = stmt->run(); !ok) return forward(ok);
    return false;
  }
  auto stmt = db.prepare(
      "INSERT INTO playlists (id, title, description, image, is_private, username, user_image, "
      "created_at, is_curated) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!stmt) return forward(stmt);
  if (auto ok = all_bound({stmt->bind_text(1, p.id), stmt->bind_text(2, p.title),
                           stmt->bind_optional_text(3, p.description), stmt->bind_optional_text(4, p.image),
                           stmt->bind_int(5, p.is_private ? 1 : 0), stmt->bind_optional_text(6, p.username),
                           stmt->bind_optional_text(7, p.user_image), stmt->bind_int(8, now_ms()),
                           stmt->bind_int(9, p.is_curated ? 1 : 0)});
      !ok) {
    return forward(ok);
  }
  if (auto ok = stmt->run(); !ok) return forward(ok);
  return true;
}

index_result<std::vector<std::string>> delete_orphan_tracks(index_connection &db) {
  auto select = db.prepare("SELECT id FROM tracks WHERE id NOT IN (SELECT track_id FROM playlist_tracks)");
  if (!select) return forward(select);
  auto orphans = detail::collect_ids<std::vector<std::string>>(*select);
  if (!orphans) return forward(orphans);
  // The same rows as "DELETE ... WHERE id NOT IN (...)" within this transaction, without
  // scanning every track a second time.
  auto drop = db.prepare("DELETE FROM tracks WHERE id = ?1");
  if (!drop) return forward(drop);
  for (const auto &id : *orphans) {
    if (auto ok = drop->bind_text(1, id); !ok) return forward(ok);
    if (auto ok = drop->run(); !ok) return forward(ok);
  }
  return orphans;
}

index_result<std::vector<std::string>> remove_playlist(index_connection &db, std::string_view playlist_id) {
  return transaction(db, [&]() -> index_result<std::vector<std::string>> {
    if (auto ok = run_with_id(db, "DELETE FROM playlist_tracks WHERE playlist_id = ?1", playlist_id); !ok) {
      return forward(ok);
    }
    if (auto ok = run_with_id(db, "DELETE FROM playlists WHERE id = ?1", playlist_id); !ok)
      return forward(ok);
    return delete_orphan_tracks(db);
  });
}

index_result<> wipe_index(index_connection &db) {
  // No transaction of its own: each deletion commits, and a failure keeps the earlier ones.
  return db.exec("DELETE FROM playlist_tracks; DELETE FROM tracks; DELETE FROM playlists;");
}

index_result<bool> playlist_curated_nonempty(index_connection &db, std::string_view playlist_id) {
  auto stmt = db.prepare(
      "SELECT is_curated AND EXISTS (SELECT 1 FROM playlist_tracks WHERE playlist_id = ?1) "
      "FROM playlists WHERE id = ?1");
  if (!stmt) return forward(stmt);
  if (auto ok = stmt->bind_text(1, playlist_id); !ok) return forward(ok);
  auto row = stmt->step();
  if (!row) return forward(row);
  if (!*row) return false;
  return stmt->flag(0);
}

index_result<bool> playlist_exists(index_connection &db, std::string_view playlist_id) {
  return has_row(db, "SELECT 1 FROM playlists WHERE id = ?1", playlist_id);
}

index_result<> mark_playlist_curated(index_connection &db, std::string_view playlist_id) {
  return run_with_id(db, "UPDATE playlists SET is_curated = 1 WHERE id = ?1", playlist_id);
}

index_result<> set_playlist_paused(index_connection &db, std::string_view playlist_id, bool paused) {
  auto stmt = db.prepare("UPDATE playlists SET paused = ?2 WHERE id = ?1");
  if (!stmt) return forward(stmt);
  if (auto ok = all_bound({stmt->bind_text(1, playlist_id), stmt->bind_int(2, paused ? 1 : 0)}); !ok) {
    return forward(ok);
  }
  return stmt->run();
}

namespace {
index_result<> set_text_by_id(index_connection &db, const char *sql, std::string_view id,
                              std::string_view value) {
  auto stmt = db.prepare(sql);
  if (!stmt) return forward(stmt);
  if (auto ok = all_bound({stmt->bind_text(1, id), stmt->bind_text(2, value)}); !ok) return forward(ok);
  return stmt->run();
}
}  // namespace

index_result<> set_playlist_local_image(index_connection &db, std::string_view playlist_id,
                                        std::string_view file_name) {
  return set_text_by_id(db, "UPDATE playlists SET local_image = ?2 WHERE id = ?1", playlist_id, file_name);
}

index_result<> set_track_local_image(index_connection &db, std::string_view track_id,
                                     std::string_view file_name) {
  return set_text_by_id(db, "UPDATE tracks SET local_image = ?2 WHERE id = ?1", track_id, file_name);
}

index_result<> set_track_status(index_connection &db, std::string_view track_id, TrackStatus status,
                                std::uint32_t attempts) {
  auto stmt = db.prepare("UPDATE tracks SET status = ?2, attempts = ?3 WHERE id = ?1");
  if (!stmt) return forward(stmt);
  if (auto ok = all_bound({stmt->bind_text(1, track_id), stmt->bind_text(2, serialize_track_status(status)),
                           stmt->bind_int(3, attempts)});
      !ok) {
    return forward(ok);
  }
  return stmt->run();
}

index_result<> reset_downloading_tracks(index_connection &db) {
  return db.exec("UPDATE tracks SET status = 'pending' WHERE status = 'downloading'");
}

index_result<> reset_failed_tracks(index_connection &db, std::string_view playlist_id) {
  return run_with_id(db,
                     "UPDATE tracks SET status = 'pending', attempts = 0 WHERE status = 'failed' "
                     "AND id IN (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?1)",
                     playlist_id);
}

}  // namespace app::offline
