/*
 * Runs the download queue of one account in a single coroutine and brings index and folders into
 * agreement at start. start_downloader resets left-over statuses, deletes files the index does not
 * account for, queues the pending playlists and spawns the loop. The loop first has completed
 * tracks checked on the blocking pool, then takes one playlist at a time through run_pass and
 * announces the status word it returns. The queue is guarded by queue_mutex and the index by its
 * own lock; the code here never holds both at once, nor either across a co_await, and sends its
 * events with neither held.
 */
#include "offline/downloader/worker.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "logging.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/track_download.hpp"
#include "offline/downloader/track_files.hpp"
#include "offline/ids.hpp"
#include "utf8.hpp"

namespace app::offline {

namespace {

constexpr std::string_view log_target = "app_lib::offline::downloader";

bool ends_with(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// Whether a partial file (or its validator) belongs to a track the index holds unfinished.
bool unfinished_partial(std::string_view name, std::string_view suffix,
                        const std::optional<std::unordered_set<std::string>> &unfinished) {
  // Without the set this is false for every name, so an unreadable index costs the partial files,
  // which can be downloaded again. For "ab12.trx.part" the nine characters of the suffix are cut
  // and "ab12" is looked up.
  return ends_with(name, suffix) && unfinished &&
         unfinished->contains(std::string(name.substr(0, name.size() - suffix.size())));
}

// Decides by name alone whether an entry of the tracks folder may be deleted. Names with none of
// the known endings are kept.
bool stale_entry(std::string_view name, const std::optional<std::unordered_set<std::string>> &all_tracks,
                 const std::optional<std::unordered_set<std::string>> &unfinished) {
  if (name.size() < 4) return false;
  if (ends_with(name, ".trx")) {
    // Without the set the index cannot be read: every finished file stays.
    return all_tracks && !all_tracks->contains(std::string(name.substr(0, name.size() - 4)));
  }
  // The test is for ".part", wider than the ".trx.part" looked up: a name such as "ab12.part" can
  // match no track and is always stale.
  if (ends_with(name, ".part")) return !unfinished_partial(name, ".trx.part", unfinished);
  // A partial file's validator goes and stays with the partial file it belongs to.
  if (ends_with(name, ".trx.validator")) return !unfinished_partial(name, ".trx.validator", unfinished);
  return false;
}

// The list is copied out under the lock and searched without it. An unreadable index and an
// unknown playlist both give none, and the callers treat them alike.
std::optional<PlaylistSummary> find_summary(Downloader &d, const std::string &playlist) {
  if (!d.index) return std::nullopt;
  index_result<std::vector<PlaylistSummary>> summaries;
  {
    std::lock_guard lock(d.index->lock);
    summaries = list_playlists(d.index->connection);
  }
  if (!summaries) return std::nullopt;
  for (auto &s : *summaries) {
    if (s.id == playlist) return std::move(s);
  }
  return std::nullopt;
}

bool playlist_is_paused(Downloader &d, const std::string &playlist) {
  if (!d.index) return false;
  std::lock_guard lock(d.index->lock);
  auto paused = playlist_paused(d.index->connection, playlist);
  // A pause state that cannot be read counts as not paused, so the pass goes ahead.
  return paused && *paused;
}

index_result<std::optional<track_to_fetch>> next_to_fetch(Downloader &d, const std::string &playlist,
                                                          const std::set<std::string> &skipped) {
  if (!d.index) return std::unexpected(std::string("no index"));
  std::lock_guard lock(d.index->lock);
  return next_track_to_fetch(d.index->connection, playlist, skipped);
}

// Stores the playlist's cover when it has an address and no stored file yet. A cover that
// is not stored is tried again in the next pass.
asio::awaitable<void> store_playlist_cover(Downloader &d, const std::string &playlist) {
  const auto summary = find_summary(d, playlist);
  if (!summary || !summary->image || summary->local_image) co_return;
  // The id came from the queue, which start-up fills from the index: it names a file.
  if (!valid_id(playlist)) co_return;
  const std::string file_name = "cover-" + playlist;
  const bool stored = co_await download_cover_image(d, file_name, *summary->image);
  // Recorded only once the file has its final name, so the index does not point at a missing
  // cover. The lock is taken afresh because it must not be held while the download is awaited.
  if (stored && d.index) {
    std::lock_guard lock(d.index->lock);
    (void)set_playlist_local_image(d.index->connection, playlist, file_name);
  }
}

// One pass over a playlist. Returns the status word it ends with, or none.
asio::awaitable<std::optional<std::string_view>> run_pass(Downloader &d, const std::string &playlist) {
  // Checked once, before anything is fetched. A pause that comes later reaches the pass through
  // download_track as Interrupted.
  if (playlist_is_paused(d, playlist)) co_return "paused";
  co_await store_playlist_cover(d, playlist);

  // Skipped tracks stay pending in the index, so without this set the same row would come back and
  // the loop would not end. It lives for one pass; the next pass tries those tracks again.
  std::set<std::string> skipped_tracks;
  for (;;) {
    // Read again before every track, so a command's changes during the pass count.
    auto next = next_to_fetch(d, playlist, skipped_tracks);
    if (!next) co_return std::nullopt;
    if (!*next) {
      const auto summary = find_summary(d, playlist);
      if (!summary) co_return std::nullopt;
      // A skipped track is not counted in summary->failed, hence the second test: nine tracks
      // stored and one skipped end as "failed", although the index holds no failed track.
      co_return (summary->failed > 0 || !skipped_tracks.empty()) ? "failed" : "completed";
    }
    const track_to_fetch track = std::move(**next);
    next = {};
    switch (co_await download_track(d, playlist, track)) {
      case TrackOutcome::Stored:
      case TrackOutcome::Failed:
        continue;
      case TrackOutcome::RefreshUrls: {
        std::lock_guard lock(d.queue_mutex);
        // Marked before the event goes out, so a quick reply finds the playlist already waiting.
        // The refreshed_once mark outlives this pass, which returns no word; it makes a track that
        // still lacks an address Skipped next time instead of asking without end.
        d.queue.awaiting_urls.insert(playlist);
        d.queue.refreshed_once.insert(playlist);
      }
        emit_offline_event(d, OfflineEvent{.value = OfflineEvent::NeedUrls{.playlist = playlist}});
        co_return std::nullopt;
      case TrackOutcome::Skipped:
        skipped_tracks.insert(track.id);
        continue;
      case TrackOutcome::Interrupted:
        co_return std::nullopt;
      case TrackOutcome::WaitingForNetwork:
        co_return "waiting-for-network";
      case TrackOutcome::DiskFull:
        // The pause is stored in the index, so a later pass stops at its first check instead of
        // running into the full disk again. It stays until the playlist is resumed.
        if (d.index) {
          std::lock_guard lock(d.index->lock);
          (void)set_playlist_paused(d.index->connection, playlist, true);
        }
        co_return "no-space";
    }
  }
}

// Takes the handle by value, so the coroutine frame keeps the Downloader alive for as long as the
// check runs on the pool.
asio::awaitable<std::vector<std::string>> check_job(std::shared_ptr<Downloader> d) {
  co_return check_completed_tracks(*d);
}

// Completed tracks whose files failed the start-up check become pending again; those of
// playlists with work are announced and their playlists queued.
void requeue_stale_tracks(Downloader &d, const std::vector<std::string> &stale) {
  std::vector<std::pair<std::string, std::string>> announced;  // (playlist, track)
  std::vector<std::string> playlists;
  if (d.index) {
    std::lock_guard lock(d.index->lock);
    // The attempts go back to 0 too, so the new download starts with its full number of tries.
    for (const auto &id : stale) (void)set_track_status(d.index->connection, id, TrackStatus::pending, 0);
    const std::set<std::string> reset(stale.begin(), stale.end());
    auto pending = pending_playlist_ids(d.index->connection);
    for (const auto &playlist : pending ? *pending : std::vector<std::string>{}) {
      // Only tracks that were just reset and that this playlist still wants are announced. A track
      // in two playlists is announced once for each, and both playlists are queued.
      auto rows = playlist_tracks_to_fetch(d.index->connection, playlist);
      if (!rows) continue;
      bool any = false;
      for (const auto &t : *rows) {
        if (!reset.contains(t.id)) continue;
        announced.emplace_back(playlist, t.id);
        any = true;
      }
      if (any) playlists.push_back(playlist);
    }
  }
  // The files go after the index says pending, and without the index lock held.
  for (const auto &id : stale) ::unlink(track_file_path(d.account_folder, id).c_str());
  for (const auto &[playlist, track] : announced) {
    emit_offline_event(d, OfflineEvent{.value = OfflineEvent::Track{
                                           .playlist = playlist, .track = track, .status = "pending"}});
  }
  // Queued last, after the old files are gone and the "pending" events are out, so the worker's
  // own events for these tracks come later.
  for (const auto &playlist : playlists) enqueue_playlist(d, playlist);
}

}  // namespace

void reconcile_tracks_folder(const std::filesystem::path &tracks_folder,
                             const std::optional<std::unordered_set<std::string>> &all_tracks,
                             const std::optional<std::unordered_set<std::string>> &unfinished_tracks) {
  std::error_code ec;
  std::filesystem::directory_iterator it(tracks_folder, ec);
  if (ec) return;
  // Paths are collected first and deleted after the walk, because changing a folder while
  // iterating over it leaves open which entries are still seen. If the walk breaks off, what was
  // collected until then is still deleted.
  std::vector<std::filesystem::path> doomed;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The converted name serves for the comparison only; the deletion uses the original path, so a
    // name that is not valid UTF-8 still reaches the right file.
    const std::string name = utf8::lossy(it->path().filename().native());
    if (stale_entry(name, all_tracks, unfinished_tracks)) doomed.push_back(it->path());
  }
  // unlink, not remove: a directory of such a name stays.
  for (const auto &path : doomed) ::unlink(path.c_str());
}

// Tries to open the container of each completed track and returns the ids that need a new
// download. The ids are copied out first, so the index stays usable by others during the file
// work.
std::vector<std::string> check_completed_tracks(Downloader &d) {
  auto key = downloader_key(d);
  std::vector<std::string> completed;
  if (d.index) {
    std::lock_guard lock(d.index->lock);
    if (auto ids = completed_track_ids(d.index->connection)) completed = std::move(*ids);
  }
  std::vector<std::string> stale;
  for (const auto &id : completed) {
    {
      std::lock_guard lock(d.queue_mutex);
      // Leaves the loop instead of returning, so the key is still wiped below; the ids found so
      // far are returned.
      if (d.queue.is_stopped) break;
    }
    // An id that breaks the rule names no file of ours; it is left as the index has it.
    if (!valid_id(id)) continue;
    auto reader = open_track_reader(track_file_path(d.account_folder, id), master_key_view(key));
    if (reader) continue;
    const ContainerError &e = reader.error();
    // A missing file, or one that was read but is no valid container, is stale. Other I/O errors,
    // such as a denied permission, say nothing about the content and may pass, so the track keeps
    // its completed status and its file.
    if (e.kind != ContainerError::Kind::Io || e.io.kind == platform::error_kind::not_found) {
      stale.push_back(id);
      continue;
    }
    logging::log(
        logging::level::warn, log_target,
        fmt::format("offline track {} could not be checked at start ({}); keeping it", id, e.message()));
  }
  OPENSSL_cleanse(key.data(), key.size());
  return stale;
}

asio::awaitable<void> download_worker_loop(std::shared_ptr<Downloader> handle,
                                           asio::any_io_executor blocking_pool) {
  const worker_exit_guard guard(handle);
  Downloader &d = *handle;

  {
    std::vector<std::string> stale;
    auto job = check_job(handle);
    // The check opens many files and would hold up the run time's thread, so it runs on the pool.
    // as_tuple turns an exception into `failure`; the list then stays empty and the worker carries
    // on. No playlist is started before the check is over.
    auto [failure, found] = co_await asio::co_spawn(blocking_pool, std::move(job),
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    if (!failure) stale = std::move(found);
    if (!stale.empty()) requeue_stale_tracks(d, stale);
  }

  for (;;) {
    // Registered before the queue is looked at: a playlist queued at any moment wakes it.
    signal_registration registration = d.work_signal.register_wait();
    std::optional<std::string> playlist;
    {
      std::lock_guard lock(d.queue_mutex);
      auto &q = d.queue;
      if (q.is_stopped) co_return;
      if (!q.pending_playlists.empty()) {
        playlist = std::move(q.pending_playlists.front());
        q.pending_playlists.pop_front();
        q.current_playlist = playlist;
        // Both flags are cleared in the same locked step that makes the playlist current, so an
        // interrupt left from the previous playlist does not cut this one short.
        d.discard_partial = false;
        d.interrupt = false;
      } else {
        q.current_playlist.reset();
      }
    }
    // The wait happens after the lock is released, and a wake-up promises nothing about the queue:
    // the loop goes round and reads the stop flag and the queue again.
    if (!playlist) {
      (void)co_await d.work_signal.wait(registration);
      continue;
    }

    const auto word = co_await run_pass(d, *playlist);

    bool rerun = false;
    bool stopped = false;
    {
      std::lock_guard lock(d.queue_mutex);
      d.queue.current_playlist.reset();
      // Read and cleared in one step, so a rerun request counts for this playlist only and is not
      // carried over to the next.
      rerun = std::exchange(d.queue.rerun_current, false);
      stopped = d.queue.is_stopped;
    }
    // After a stop neither a state event nor a rerun follows; the word is dropped.
    if (stopped) co_return;
    if (word) {
      {
        std::lock_guard lock(d.queue_mutex);
        // A word ends the round of refreshing. For example, a pass asks for addresses and returns
        // none, so the mark stays; the next pass skips a track still without one, ends as "failed"
        // and clears the mark, and a later pass may ask again.
        d.queue.refreshed_once.erase(*playlist);
      }
      emit_playlist_state(d, *playlist, *word);
    }
    if (rerun) enqueue_playlist(d, *playlist);
  }
}

std::shared_ptr<Downloader> start_downloader(DownloaderOptions options,
                                             const downloader_executors &executors) {
  auto d = std::make_shared<Downloader>(std::move(options));
  std::error_code ignored;
  std::filesystem::create_directories(d->account_folder / "tracks", ignored);
  std::filesystem::create_directories(d->account_folder / "images", ignored);

  std::optional<std::unordered_set<std::string>> all_tracks;
  std::optional<std::unordered_set<std::string>> unfinished_tracks;
  std::optional<std::string> unreadable;
  // Interrupted downloads are reset before the id sets and the pending list are read, so these
  // already reflect the reset. Without an index both sets stay empty: finished files are kept,
  // partial ones go.
  if (d->index) {
    std::lock_guard lock(d->index->lock);
    (void)reset_downloading_tracks(d->index->connection);
    if (auto ids = all_track_ids(d->index->connection))
      all_tracks = std::move(*ids);
    else
      unreadable = std::move(ids.error());
    if (auto ids = unfinished_track_ids(d->index->connection)) unfinished_tracks = std::move(*ids);
  }
  if (unreadable) {
    logging::log(
        logging::level::warn, log_target,
        fmt::format("offline index unreadable at start ({}); keeping every downloaded file", *unreadable));
  }
  // The store is not handed out before this returns, so nothing else can change the index
  // while the folder is cleaned: the lock need not be held across the deletions.
  reconcile_tracks_folder(d->account_folder / "tracks", all_tracks, unfinished_tracks);

  std::vector<std::string> pending;
  if (d->index) {
    std::lock_guard lock(d->index->lock);
    if (auto ids = pending_playlist_ids(d->index->connection)) pending = std::move(*ids);
  }
  // Queued before the worker exists. Nothing is lost, because the loop looks at the queue before
  // it waits for the signal.
  for (const auto &id : pending) enqueue_playlist(*d, id);

  auto worker = download_worker_loop(d, executors.blocking_pool);
  // Nobody awaits the detached worker. Its frame holds its own shared pointer, so the Downloader
  // lives until both the worker and the caller have let go, and dropping the returned handle alone
  // does not end the loop.
  asio::co_spawn(executors.run_time, std::move(worker), asio::detached);
  return d;
}

}  // namespace app::offline
