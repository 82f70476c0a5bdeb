#include "offline/downloader/track_download.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "offline/crypto/container.hpp"
#include "offline/downloader/track_files.hpp"
#include "offline/downloader/until_cancelled.hpp"
#include "offline/ids.hpp"

namespace app::offline {

namespace {

using namespace asio::experimental::awaitable_operators;

// A track's attempts are given up on at this count.
constexpr std::uint32_t max_attempts = 5;
// More network failures than this in one call leave the playlist waiting for the network.
constexpr std::uint32_t max_network_failures = 5;
// After this long offline without news the worker assumes the network is back and tries.
constexpr std::uint64_t network_wait_ms = 30000;

bool is_online(Downloader &d) {
  std::lock_guard lock(d.queue_mutex);
  return d.queue.is_online;
}

void set_online_flag(Downloader &d, bool online) {
  std::lock_guard lock(d.queue_mutex);
  d.queue.is_online = online;
}

bool was_refreshed_once(Downloader &d, const std::string &playlist) {
  std::lock_guard lock(d.queue_mutex);
  return d.queue.refreshed_once.contains(playlist);
}

std::optional<std::string> current_address(Downloader &d, const std::string &playlist,
                                           const std::string &track) {
  if (!d.index) return std::nullopt;
  std::lock_guard lock(d.index->lock);
  auto url = playlist_track_url(d.index->connection, playlist, track);
  if (!url) return std::nullopt;
  return std::move(*url);
}

void send_track_event(Downloader &d, const std::string &playlist, const std::string &track,
                      TrackStatus status) {
  emit_offline_event(d, OfflineEvent{.value = OfflineEvent::Track{
                                         .playlist = playlist,
                                         .track = track,
                                         .status = std::string(serialize_track_status(status)),
                                     }});
}

TrackOutcome interrupted(Downloader &d, const std::string &track, std::uint32_t attempts) {
  record_track_status(d, track, TrackStatus::pending, attempts);
  if (d.discard_partial.load()) remove_partial_files(d, track);
  return TrackOutcome::Interrupted;
}

bool retryable_status(std::uint16_t code) {
  return code == 408 || code == 429 || code >= 500;
}

bool expired_address_status(std::uint16_t code) {
  return code == 401 || code == 403 || code == 404 || code == 410;
}

std::uint32_t plus_one(std::uint32_t n) {
  return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

// A copy of the master key, wiped when it goes.
struct key_copy {
  std::array<std::uint8_t, trx_master_key_size> bytes;
  explicit key_copy(Downloader &d) : bytes(downloader_key(d)) {}
  key_copy(const key_copy &) = delete;
  key_copy &operator=(const key_copy &) = delete;
  ~key_copy() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  [[nodiscard]] master_key_view view() const { return master_key_view(bytes); }
};

// Gives a file that was written whole its final name.
download_result<stream_end> finish(Downloader &d, const std::string &track, const std::filesystem::path &part,
                                   download_result<stream_end> written) {
  if (!written || *written == stream_end::cancelled) return written;
  if (auto moved = finish_track_file(d, track, part); !moved) return std::unexpected(moved.error());
  return stream_end::done;
}

// One attempt's transfer: continues the partial file by byte range when the server
// honours it exactly, and otherwise downloads the whole file afresh.
asio::awaitable<download_result<stream_end>> transfer(Downloader &d, const std::string &track,
                                                      const std::string &address) {
  const key_copy key(d);
  const auto part = track_part_path(d.account_folder, track);
  if (auto probe = probe_track_file(part, key.view()); probe && probe->intact_chunks > 0) {
    const std::uint64_t offset = probe->intact_chunks * trx_chunk_size;
    const std::uint64_t length = probe->header.plaintext_length;
    auto fetch =
        d.fetcher->get_from({.address = address, .start = offset, .if_range = resume_validator(d, track)});
    auto answer = co_await until_cancelled(d, std::move(fetch));
    if (!answer) co_return stream_end::cancelled;
    if (!*answer) {
      const DownloadError &e = answer->error();
      // 416: the server no longer has those bytes; start again within this attempt.
      if (e.kind != DownloadError::Kind::Status || e.status != 416) co_return std::unexpected(e);
    } else {
      DownloadResponse &response = ***answer;
      const PartialRange &range = response.partial_range();
      if (range.kind == PartialRange::Kind::NotPartial) {
        // The whole file came back (the server ignored the range, or the file changed).
        remove_partial_files(d, track);
        auto written = co_await write_new_download(d, response, part, key.view());
        co_return finish(d, track, part, std::move(written));
      }
      if (range.kind == PartialRange::Kind::Bounds && range.first == offset && range.complete == length &&
          range.last == length - 1) {
        if (auto space = check_free_space(d, length - offset); !space)
          co_return std::unexpected(space.error());
        auto writer = resume_track_writer(part, std::move(*probe));
        if (!writer) co_return std::unexpected(download_error_from_io(writer.error()));
        auto written = co_await stream_body_to_writer(d, std::move(*writer), {}, response, part);
        co_return finish(d, track, part, std::move(written));
      }
      // Any other range cannot be joined to what is on disk: the answer is dropped here.
    }
  }
  remove_partial_files(d, track);
  auto fetch = d.fetcher->get(address);
  auto answer = co_await until_cancelled(d, std::move(fetch));
  if (!answer) co_return stream_end::cancelled;
  if (!*answer) co_return std::unexpected(answer->error());
  auto written = co_await write_new_download(d, ***answer, part, key.view());
  co_return finish(d, track, part, std::move(written));
}

}  // namespace

void remove_partial_files(const Downloader &d, const std::string &track) {
  std::error_code ignored;
  std::filesystem::remove(track_part_path(d.account_folder, track), ignored);
  std::filesystem::remove(track_validator_path(d.account_folder, track), ignored);
}

std::uint64_t backoff_delay_ms(std::uint32_t attempts, std::uint16_t draw) noexcept {
  const std::uint32_t e = attempts == 0 ? 0 : std::min<std::uint32_t>(attempts - 1, 16);
  const std::uint64_t base = std::min<std::uint64_t>(1000ull << e, 30000);
  const std::uint64_t half = base / 2;
  const double share = std::min(1.0, static_cast<double>(draw) / 65535.0);
  return half + static_cast<std::uint64_t>(share * static_cast<double>(half));
}

void mark_track_failed(Downloader &d, const std::string &track, const std::string &playlist,
                       std::uint32_t attempts, bool keep_partial) {
  record_track_status(d, track, TrackStatus::failed, attempts);
  // An id that breaks the id rule never names a file.
  if (!keep_partial && valid_id(track)) remove_partial_files(d, track);
  send_track_event(d, playlist, track, TrackStatus::failed);
}

asio::awaitable<TrackOutcome> download_track(Downloader &d, const std::string &playlist,
                                             const track_to_fetch &row) {
  const std::string track = row.id;
  const std::optional<std::string> image = row.image;
  const bool has_cover = row.local_image.has_value();
  std::uint32_t attempts = row.attempts;
  std::uint32_t network_failures = 0;

  // The index may come from an older layout or have been edited by hand: an id that
  // breaks the rule would make a path outside "tracks".
  if (!valid_id(track)) {
    mark_track_failed(d, track, playlist, max_attempts, true);
    co_return TrackOutcome::Failed;
  }

  for (;;) {
    if (d.interrupt.load()) co_return interrupted(d, track, attempts);

    // Wait for the network. The wait is registered before the flags are read, so a
    // change in between wakes it.
    for (;;) {
      signal_registration registration = d.state_signal.register_wait();
      if (d.interrupt.load()) co_return interrupted(d, track, attempts);
      if (is_online(d)) break;
      emit_playlist_state(d, playlist, "waiting-for-network");
      auto woken = d.state_signal.wait(registration);
      auto slept = d.sleeper->sleep(network_wait_ms);
      auto raced = co_await (std::move(woken) || std::move(slept));
      if (raced.index() == 1 && std::get<1>(raced)) set_online_flag(d, true);
    }

    const auto address = current_address(d, playlist, track);
    if (!address) {
      record_track_status(d, track, TrackStatus::pending, attempts);
      co_return was_refreshed_once(d, playlist) ? TrackOutcome::Skipped : TrackOutcome::RefreshUrls;
    }

    record_track_status(d, track, TrackStatus::downloading, attempts);
    send_track_event(d, playlist, track, TrackStatus::downloading);
    const std::uint64_t start_offset = resume_offset(d, track);

    auto result = co_await transfer(d, track, *address);

    if (result && *result == stream_end::done) {
      record_track_status(d, track, TrackStatus::completed, plus_one(attempts));
      send_track_event(d, playlist, track, TrackStatus::completed);
      emit_playlist_state(d, playlist, "downloading");
      if (image && !has_cover) {
        const bool stored = co_await download_cover_image(d, track, *image);
        if (stored && d.index) {
          std::lock_guard lock(d.index->lock);
          (void)set_track_local_image(d.index->connection, track, track);
        }
      }
      co_return TrackOutcome::Stored;
    }
    if (result) co_return interrupted(d, track, attempts);  // cancelled

    const DownloadError &error = result.error();
    bool network_failure = false;
    switch (error.kind) {
      case DownloadError::Kind::Network:
        network_failure = true;
        break;
      case DownloadError::Kind::NoSpace:
        record_track_status(d, track, TrackStatus::pending, attempts);
        co_return TrackOutcome::DiskFull;
      case DownloadError::Kind::Status:
        if (expired_address_status(error.status)) {
          attempts = plus_one(attempts);
          if (was_refreshed_once(d, playlist) || attempts >= max_attempts) {
            mark_track_failed(d, track, playlist, max_attempts, true);
            co_return TrackOutcome::Failed;
          }
          record_track_status(d, track, TrackStatus::pending, attempts);
          co_return TrackOutcome::RefreshUrls;
        }
        if (!retryable_status(error.status)) {
          // A refused address, an unfollowed redirect, a 416 on a fresh request, ...
          mark_track_failed(d, track, playlist, max_attempts, false);
          co_return TrackOutcome::Failed;
        }
        network_failure = !is_online(d);
        break;
      case DownloadError::Kind::Other:
        // The front end may have reported the device offline meanwhile.
        network_failure = !is_online(d);
        break;
    }

    if (network_failure) {
      set_online_flag(d, false);
      network_failures = plus_one(network_failures);
      // Network failures are not counted as attempts.
      record_track_status(d, track, TrackStatus::pending, attempts);
      if (network_failures > max_network_failures) co_return TrackOutcome::WaitingForNetwork;
      emit_playlist_state(d, playlist, "waiting-for-network");
      continue;
    }

    // Retry after a back-off; an attempt that added chunks is not counted.
    if (resume_offset(d, track) <= start_offset) attempts = plus_one(attempts);
    if (attempts >= max_attempts) {
      mark_track_failed(d, track, playlist, attempts, true);
      co_return TrackOutcome::Failed;
    }
    record_track_status(d, track, TrackStatus::pending, attempts);
    std::array<std::uint8_t, 2> draw{};
    d.backoff_random.fill(draw);
    const auto delay = backoff_delay_ms(attempts, static_cast<std::uint16_t>(draw[0] | (draw[1] << 8)));
    signal_registration registration = d.cancel_signal.register_wait();
    if (!d.interrupt.load()) {
      auto cancelled = d.cancel_signal.wait(registration);
      auto slept = d.sleeper->sleep(delay);
      (void)co_await (std::move(cancelled) || std::move(slept));
    }
  }
}

}  // namespace app::offline
