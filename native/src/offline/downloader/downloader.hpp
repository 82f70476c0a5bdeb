#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "offline/downloader/download_error.hpp"
#include "offline/downloader/http.hpp"
#include "offline/downloader/signals.hpp"
#include "offline/index/index.hpp"
#include "offline/records.hpp"
#include "platform/random.hpp"

namespace app::offline {

// Sends one event to every web view; failures to deliver are the sink's to ignore.
using EventSink = std::function<void(const OfflineEvent &)>;
// Free bytes available to the current user on the volume of a folder, or none.
using FreeSpaceFn = std::function<std::optional<std::uint64_t>(const std::filesystem::path &)>;

// The store's index connection with its ordinary lock (the index lock), shared by the
// store, the commands and the downloader. The lock is held around one index operation
// or a short run of them, never across a wait, a file deletion or a downloader
// operation, and is not re-entrant.
struct shared_index {
  std::mutex lock;
  index_connection connection;
};

// ---- the shared state ---------------------------------------------------------------

// The download queue and its flags; read and written only under `Downloader::queue_mutex`.
struct DownloadQueue {
  std::deque<std::string> pending_playlists;  // an id is never added twice
  std::set<std::string> awaiting_urls;        // asked for fresh addresses, no answer yet
  std::set<std::string> refreshed_once;       // not to be asked for addresses again
  std::optional<std::string> current_playlist;
  bool rerun_current = false;
  bool is_online = true;
  bool is_stopped = false;
};

struct DownloaderOptions {
  std::filesystem::path account_folder;
  std::shared_ptr<HttpFetch> fetcher;
  std::shared_ptr<Sleeper> sleeper;
  EventSink event_sink;
  FreeSpaceFn free_space_probe;
  std::shared_ptr<shared_index> index;
  std::array<std::uint8_t, 32> master_key{};
  // Where new track files draw their keys and nonces; the kernel's unless a test says.
  platform::random_source *random = nullptr;
  // Where the retry back-off draws its jitter; the kernel's unless a test says.
  platform::random_source *backoff_random = nullptr;
  // The most a track answer without a declared length may hold in memory before its
  // length is known, and the most a cover image may hold.
  std::uint64_t max_undeclared_body = 128ull << 20;
  std::uint64_t max_cover_bytes = 16ull << 20;
};

// What the download worker shares with the commands, the store maintenance and the
// account switch. Held through shared handles; every member is safe to use from any
// thread as its comment says. Locks (queue, key, event gate, and the index lock) are
// never held two at once and never across a wait; the one outside call
// under a lock is the event sink, under the event gate, so that `request_stop` waits
// for an event in flight.
class Downloader {
public:
  explicit Downloader(DownloaderOptions options);
  ~Downloader();  // wipes its copy of the master key
  Downloader(const Downloader &) = delete;
  Downloader &operator=(const Downloader &) = delete;

  const std::filesystem::path account_folder;
  const std::shared_ptr<HttpFetch> fetcher;
  const std::shared_ptr<Sleeper> sleeper;
  const EventSink event_sink;
  const FreeSpaceFn free_space_probe;
  const std::shared_ptr<shared_index> index;
  platform::random_source &random;
  platform::random_source &backoff_random;
  const std::uint64_t max_undeclared_body;
  const std::uint64_t max_cover_bytes;

  std::mutex queue_mutex;
  DownloadQueue queue;  // under queue_mutex

  wake_one_signal work_signal;    // there may be work; the worker alone waits on it
  wake_all_signal state_signal;   // the online flag or the queue changed
  wake_all_signal cancel_signal;  // the current playlist was cancelled, or the downloader stops
  wake_all_signal exit_signal;    // the worker has ended

  std::mutex key_mutex;
  std::array<std::uint8_t, 32> master_key;  // under key_mutex

  std::mutex gate_mutex;
  bool gate_closed = false;  // under gate_mutex; true for ever after request_stop

  std::atomic<bool> interrupt{false};        // the current playlist's download must stop
  std::atomic<bool> discard_partial{false};  // ... and delete its ".trx.part" file
  std::atomic<bool> worker_exited{false};
};

// ---- operations (plain functions; none waits for the network or the worker) ------------

void enqueue_playlist(Downloader &d, const std::string &playlist);
void set_online(Downloader &d, bool online);
void mark_urls_failed(Downloader &d, const std::string &playlist);
void accept_fresh_urls(Downloader &d, const std::string &playlist);
// Sorted byte-wise ascending.
[[nodiscard]] std::vector<std::string> awaiting_url_playlists(Downloader &d);
void cancel_playlist(Downloader &d, const std::string &playlist, bool discard);
void pause_playlist(Downloader &d, const std::string &playlist);
void resume_playlist(Downloader &d, const std::string &playlist);
void retry_playlist(Downloader &d, const std::string &playlist);
// Closes the event gate, empties the queue for good and wakes every wait. Idempotent.
void request_stop(Downloader &d);
void mark_worker_exited(Downloader &d);
void set_downloader_key(Downloader &d, const std::array<std::uint8_t, 32> &key);
[[nodiscard]] std::array<std::uint8_t, 32> downloader_key(Downloader &d);

// Hands the event to the sink unless the gate is closed (then it is dropped).
void emit_offline_event(Downloader &d, const OfflineEvent &event);
// A state event with the playlist's stored counts; nothing when it is not stored.
void emit_playlist_state(Downloader &d, const std::string &playlist, std::string_view status);
void record_track_status(Downloader &d, const std::string &track, TrackStatus status, std::uint32_t attempts);

// The free bytes a file of `n` bytes needs: n plus a twentieth, saturating rather than
// wrapping round for a length near the top of the range.
[[nodiscard]] std::uint64_t required_free_bytes(std::uint64_t n) noexcept;
// NoSpace when the probe tells less than required_free_bytes(n); success when it
// cannot tell.
[[nodiscard]] download_result<> check_free_space(Downloader &d, std::uint64_t n);

// Runs the worker's exit steps when it goes, however the task ends.
class worker_exit_guard {
public:
  explicit worker_exit_guard(std::shared_ptr<Downloader> d) : m_downloader(std::move(d)) {}
  worker_exit_guard(const worker_exit_guard &) = delete;
  worker_exit_guard &operator=(const worker_exit_guard &) = delete;
  ~worker_exit_guard() {
    if (m_downloader) mark_worker_exited(*m_downloader);
  }

private:
  std::shared_ptr<Downloader> m_downloader;
};

}  // namespace app::offline
