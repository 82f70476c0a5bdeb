#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "offline/downloader/downloader.hpp"

namespace app::offline {

// Where the downloader's work runs: the worker task on the shared asynchronous run
// time, the start-up check of completed files on the blocking pool.
struct downloader_executors {
  asio::any_io_executor run_time;
  asio::any_io_executor blocking_pool;
};

// Builds the store's downloader, brings "tracks" into line with the index (a track
// cut short becomes pending; files of tracks the index no longer holds go), queues
// every unpaused playlist with work and spawns the worker. Blocking (index and folder
// work); runs on the blocking pool inside the store's open. Never fails.
[[nodiscard]] std::shared_ptr<Downloader> start_downloader(DownloaderOptions options,
                                                           const downloader_executors &executors);

// The "tracks" folder's clean-up at start: a ".trx" file stays while the index holds
// its track (or cannot tell), a ".trx.part" file and the ".trx.validator" beside it stay
// only while the index knows the track as unfinished, any other ".part" goes, any
// other name stays. Names are compared byte for byte. Deletion failures are ignored,
// and a directory is never removed. Blocking; any thread.
void reconcile_tracks_folder(const std::filesystem::path &tracks_folder,
                             const std::optional<std::unordered_set<std::string>> &all_tracks,
                             const std::optional<std::unordered_set<std::string>> &unfinished_tracks);

// The completed tracks whose finished file is missing or no longer opens under the
// current master key (foreign, damaged, wrong size): they must be downloaded again. A
// file that cannot be read for another reason is kept, with a warning in the log.
// Stops early, returning what it found so far, once the downloader is stopped.
// Blocking; the blocking pool. Opens each file only as far as its header.
[[nodiscard]] std::vector<std::string> check_completed_tracks(Downloader &d);

// The worker task: the start-up check, then playlists from the front of the queue
// until `request_stop`. Its exit guard marks the worker ended however it goes.
[[nodiscard]] asio::awaitable<void> download_worker_loop(std::shared_ptr<Downloader> d,
                                                         asio::any_io_executor blocking_pool);

}  // namespace app::offline
