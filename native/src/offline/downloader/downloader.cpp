/*
 * Runs the bookkeeping side of playlist downloads: callers queue, pause, resume, retry or cancel
 * playlists, and the results reach the download worker as queue entries, atomic flags and signals.
 * A playlist id moves between the pending list, the current slot and the set that waits for fresh
 * addresses, under queue_mutex. Events leave through one gate, which request_stop shuts. The
 * mutexes are not re-entrant, so each function lets go of its lock before it calls another
 * function here that takes one.
 */
#include "offline/downloader/downloader.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>

namespace app::offline {

// A null random source falls back to the platform's. One that is passed in is kept by reference,
// so it must outlive the downloader.
Downloader::Downloader(DownloaderOptions options)
    : account_folder(std::move(options.account_folder)),
      fetcher(std::move(options.fetcher)),
      sleeper(std::move(options.sleeper)),
      event_sink(std::move(options.event_sink)),
      free_space_probe(std::move(options.free_space_probe)),
      index(std::move(options.index)),
      random(options.random != nullptr ? *options.random : platform::system_random()),
      backoff_random(options.backoff_random != nullptr ? *options.backoff_random : platform::system_random()),
      max_undeclared_body(options.max_undeclared_body),
      max_cover_bytes(options.max_cover_bytes),
      master_key(options.master_key) {
  // The member has its copy by now, so the parameter's copy is wiped. OPENSSL_cleanse is used
  // because a compiler may drop a plain memset on memory that is not read again.
  OPENSSL_cleanse(options.master_key.data(), options.master_key.size());
}

Downloader::~Downloader() {
  OPENSSL_cleanse(master_key.data(), master_key.size());
}

// The sink runs with gate_mutex held, so it must not emit an event or call request_stop itself:
// either would lock the same mutex twice.
void emit_offline_event(Downloader &d, const OfflineEvent &event) {
  std::lock_guard lock(d.gate_mutex);
  if (d.gate_closed || !d.event_sink) return;
  d.event_sink(event);
}

// The summaries are copied out under the index lock and the event is sent after it is released, so
// that the index lock and the gate are not held together. A failed listing sends nothing.
void emit_playlist_state(Downloader &d, const std::string &playlist, std::string_view status) {
  if (!d.index) return;
  index_result<std::vector<PlaylistSummary>> summaries;
  {
    std::lock_guard lock(d.index->lock);
    summaries = list_playlists(d.index->connection);
  }
  if (!summaries) return;
  const auto it = std::find_if(summaries->begin(), summaries->end(),
                               [&](const PlaylistSummary &s) { return s.id == playlist; });
  if (it == summaries->end()) return;
  emit_offline_event(d, OfflineEvent{.value = OfflineEvent::State{.playlist = playlist,
                                                                  .status = std::string(status),
                                                                  .total = it->total,
                                                                  .completed = it->completed,
                                                                  .failed = it->failed}});
}

void enqueue_playlist(Downloader &d, const std::string &playlist) {
  {
    std::lock_guard lock(d.queue_mutex);
    if (d.queue.is_stopped) return;
  }
  // Said before the playlist is in the queue: a worker that is awake takes it at once, and
  // its own word ("paused", "downloading") must come after this one, or the page would be
  // left showing "queued".
  emit_playlist_state(d, playlist, "queued");
  {
    // The lock was free while the event went out, so a stop may have come in between; is_stopped
    // is read again before anything is added.
    std::lock_guard lock(d.queue_mutex);
    auto &q = d.queue;
    if (q.is_stopped) return;
    if (q.current_playlist == playlist) {
      // The playlist being worked on is not queued a second time; the flag asks for another pass
      // instead.
      q.rerun_current = true;
    } else if (std::find(q.pending_playlists.begin(), q.pending_playlists.end(), playlist) ==
               q.pending_playlists.end()) {
      q.pending_playlists.push_back(playlist);
    }
  }
  d.work_signal.notify_one();
}

// Going online also queues the unfinished playlists found in the index. Each call with true does
// this, not just a change from offline, and the busy set keeps repeated calls from doubling work.
void set_online(Downloader &d, bool online) {
  {
    std::lock_guard lock(d.queue_mutex);
    d.queue.is_online = online;
  }
  if (!online) return;
  d.state_signal.notify_all();
  std::vector<std::string> pending;
  if (d.index) {
    std::lock_guard lock(d.index->lock);
    if (auto ids = pending_playlist_ids(d.index->connection)) pending = std::move(*ids);
  }
  // Ids that are already queued, current or waiting for addresses are left out. With a, b and c
  // pending in the index, a current and b waiting for addresses, only c is queued.
  std::set<std::string> busy;
  {
    std::lock_guard lock(d.queue_mutex);
    busy.insert(d.queue.awaiting_urls.begin(), d.queue.awaiting_urls.end());
    if (d.queue.current_playlist) busy.insert(*d.queue.current_playlist);
    busy.insert(d.queue.pending_playlists.begin(), d.queue.pending_playlists.end());
  }
  for (const auto &id : pending) {
    if (!busy.contains(id)) enqueue_playlist(d, id);
  }
}

void mark_urls_failed(Downloader &d, const std::string &playlist) {
  bool was_waiting = false;
  {
    std::lock_guard lock(d.queue_mutex);
    // Forgetting the earlier request lets the playlist ask for addresses again later.
    d.queue.refreshed_once.erase(playlist);
    was_waiting = d.queue.awaiting_urls.erase(playlist) > 0;
  }
  if (was_waiting) emit_playlist_state(d, playlist, "waiting-for-network");
}

// Only a playlist that was waiting is queued, so a late or repeated answer does nothing. Its
// refreshed_once mark stays.
void accept_fresh_urls(Downloader &d, const std::string &playlist) {
  bool was_waiting = false;
  {
    std::lock_guard lock(d.queue_mutex);
    was_waiting = d.queue.awaiting_urls.erase(playlist) > 0;
  }
  if (was_waiting) enqueue_playlist(d, playlist);
}

std::vector<std::string> awaiting_url_playlists(Downloader &d) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(d.queue_mutex);
    ids.assign(d.queue.awaiting_urls.begin(), d.queue.awaiting_urls.end());
  }
  // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp).
  std::sort(ids.begin(), ids.end());
  return ids;
}

void cancel_playlist(Downloader &d, const std::string &playlist, bool discard) {
  bool was_current = false;
  {
    std::lock_guard lock(d.queue_mutex);
    auto &q = d.queue;
    std::erase(q.pending_playlists, playlist);
    q.awaiting_urls.erase(playlist);
    q.refreshed_once.erase(playlist);
    if (q.current_playlist == playlist) {
      was_current = true;
      q.rerun_current = false;
      // Set before interrupt, so that a worker that sees the interrupt also finds the wish to
      // delete. A cancel without discard does not clear a wish set earlier.
      if (discard) d.discard_partial = true;
      d.interrupt = true;
    }
  }
  d.state_signal.notify_all();
  if (was_current) d.cancel_signal.notify_all();
}

// The paused mark is written before the download is interrupted, and a failed write does not stop
// the cancel. The partial file is not marked for deletion, since discard is false.
void pause_playlist(Downloader &d, const std::string &playlist) {
  if (d.index) {
    std::lock_guard lock(d.index->lock);
    (void)set_playlist_paused(d.index->connection, playlist, true);
  }
  cancel_playlist(d, playlist, false);
  emit_playlist_state(d, playlist, "paused");
}

void resume_playlist(Downloader &d, const std::string &playlist) {
  if (d.index) {
    std::lock_guard lock(d.index->lock);
    (void)set_playlist_paused(d.index->connection, playlist, false);
  }
  {
    std::lock_guard lock(d.queue_mutex);
    // A resumed playlist may ask for fresh addresses once more, even if it did so before the
    // pause.
    d.queue.refreshed_once.erase(playlist);
  }
  enqueue_playlist(d, playlist);
}

// Failed tracks are reset before the playlist is queued, so that the next pass finds them. The
// call to resume_playlist also lifts a pause.
void retry_playlist(Downloader &d, const std::string &playlist) {
  if (d.index) {
    std::lock_guard lock(d.index->lock);
    (void)reset_failed_tracks(d.index->connection, playlist);
  }
  {
    std::lock_guard lock(d.queue_mutex);
    d.queue.refreshed_once.erase(playlist);
  }
  resume_playlist(d, playlist);
}

// The gate closes first: once its lock is released, no further event reaches the sink, whatever
// the worker still does. The signals are raised after the flags are set, so a woken waiter sees
// the stop.
void request_stop(Downloader &d) {
  {
    std::lock_guard lock(d.gate_mutex);
    d.gate_closed = true;
  }
  {
    std::lock_guard lock(d.queue_mutex);
    auto &q = d.queue;
    q.is_stopped = true;
    q.pending_playlists.clear();
    q.rerun_current = false;
    q.awaiting_urls.clear();
    q.refreshed_once.clear();
    d.interrupt = true;
  }
  d.cancel_signal.notify_all();
  d.state_signal.notify_all();
  d.work_signal.notify_one();
}

void mark_worker_exited(Downloader &d) {
  // Set before the signal, so that a waiter that wakes and checks the flag finds it true.
  d.worker_exited = true;
  d.exit_signal.notify_all();
}

void set_downloader_key(Downloader &d, const std::array<std::uint8_t, 32> &key) {
  std::lock_guard lock(d.key_mutex);
  OPENSSL_cleanse(d.master_key.data(), d.master_key.size());
  d.master_key = key;
}

// Returns a copy taken under the lock, so a later key change does not alter the key a caller is
// working with, and no caller sees half of each.
std::array<std::uint8_t, 32> downloader_key(Downloader &d) {
  std::lock_guard lock(d.key_mutex);
  return d.master_key;
}

// A failed write is ignored, and without an index nothing is recorded.
void record_track_status(Downloader &d, const std::string &track, TrackStatus status,
                         std::uint32_t attempts) {
  if (!d.index) return;
  std::lock_guard lock(d.index->lock);
  (void)set_track_status(d.index->connection, track, status, attempts);
}

std::uint64_t required_free_bytes(std::uint64_t n) noexcept {
  // Integer division rounds down: 1000 bytes need 1050, while 19 bytes need just 19. The sum is
  // tested before it is made, because unsigned overflow would wrap to a small number.
  const std::uint64_t extra = n / 20;
  if (n > std::numeric_limits<std::uint64_t>::max() - extra) return std::numeric_limits<std::uint64_t>::max();
  return n + extra;
}

download_result<> check_free_space(Downloader &d, std::uint64_t n) {
  if (!d.free_space_probe) return {};
  const auto free = d.free_space_probe(d.account_folder);
  if (!free) return {};
  // For 1000 bytes, 1050 free is enough and 1049 is not.
  if (*free < required_free_bytes(n)) return std::unexpected(DownloadError::no_space());
  return {};
}

}  // namespace app::offline
