#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "offline/downloader/downloader.hpp"
#include "offline/index/index.hpp"

namespace app::offline {

// What the download of one track tells the worker.
enum class TrackOutcome : std::uint8_t {
  Stored = 0,             // the finished file is in place; the track is completed
  Failed = 1,             // the track was marked failed
  RefreshUrls = 2,        // it needs a fresh address and the playlist was not refreshed yet; pending
  Skipped = 3,            // no address although the playlist was refreshed once; stays pending
  Interrupted = 4,        // the playlist was cancelled or paused, or the downloader stops; pending
  WaitingForNetwork = 5,  // more than five network failures in this call; pending
  DiskFull = 6,           // the disk is full or too full for the file; pending
};

// Brings one track of `playlist` into "tracks" as a sealed container: waits for the
// network, re-reads the address for every attempt, continues a partial file after its
// last intact chunk, retries transient failures with a randomised back-off (counting
// only attempts that added nothing), gives up after the fifth, and records the status
// and attempts after every step. `track` is the row the worker read just before the
// call; its address is not used. Worker task only; one track at a time per downloader.
[[nodiscard]] asio::awaitable<TrackOutcome> download_track(Downloader &d, const std::string &playlist,
                                                           const track_to_fetch &track);

// Records the track failed with `attempts`, deletes its partial file unless
// `keep_partial`, and sends the track event "failed". Any thread.
void mark_track_failed(Downloader &d, const std::string &track, const std::string &playlist,
                       std::uint32_t attempts, bool keep_partial);

// The back-off before the next attempt, in milliseconds, for the attempts counted so far
// and a random 16-bit draw: half of min(1000 * 2^(attempts - 1), 30000) plus up to as
// much again. Pure.
[[nodiscard]] std::uint64_t backoff_delay_ms(std::uint32_t attempts, std::uint16_t draw) noexcept;

// Deletes a track's partial file and the validator recorded beside it; errors ignored.
void remove_partial_files(const Downloader &d, const std::string &track);

}  // namespace app::offline
