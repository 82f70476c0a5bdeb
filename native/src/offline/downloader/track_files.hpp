#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "offline/crypto/container.hpp"
#include "offline/downloader/downloader.hpp"

namespace app::offline {

// "<folder>/tracks/<id>.trx": the finished container.
[[nodiscard]] std::filesystem::path track_file_path(const std::filesystem::path &account_folder,
                                                    const std::string &track);
// "<folder>/tracks/<id>.trx.part": the container being written, possibly cut short.
[[nodiscard]] std::filesystem::path track_part_path(const std::filesystem::path &account_folder,
                                                    const std::string &track);
// "<folder>/tracks/<id>.trx.validator": the ETag or Last-Modified of the answer a partial
// file was started from. A resumed request sends it as `If-Range`, so a file that
// changed on the server comes back whole (and starts afresh under a new file key)
// instead of having new bytes sealed under chunk nonces the old bytes already used.
// Whoever deletes a partial file deletes this one with it.
[[nodiscard]] std::filesystem::path track_validator_path(const std::filesystem::path &account_folder,
                                                         const std::string &track);

// A failed container operation of the download path: a full disk (ENOSPC, EDQUOT) is
// NoSpace, anything else Other with the container's text.
[[nodiscard]] DownloadError download_error_from_container(const ContainerError &e);

enum class stream_end { done, cancelled };

// Starts a new partial file from an accepted answer and streams its body into it: finds
// the length (reading a body without a declared one into memory, up to the downloader's
// limit), applies the free-space rule before anything is created, records the answer's
// validator beside the file, then seals the body. The file keeps its partial name.
// Worker task only. Errors: Other("empty file"), NoSpace, the file's, the container's,
// the body's.
[[nodiscard]] asio::awaitable<download_result<stream_end>> write_new_download(
    Downloader &d, DownloadResponse &response, const std::filesystem::path &part_path,
    master_key_view master_key);

// Feeds `first` (when not empty) and then the rest of the body into `writer`, which
// writes `file_path`, seals, flushes the file to disk and closes it. Takes the writer
// over: on an early return it is dropped, which writes out what is buffered so every
// sealed chunk stays on disk. Worker task only; `first` and `file_path` must outlive it.
[[nodiscard]] asio::awaitable<download_result<stream_end>> stream_body_to_writer(
    Downloader &d, TrackWriter &&writer, std::span<const std::uint8_t> first, DownloadResponse &response,
    const std::filesystem::path &file_path);

// Fetches an image whole and stores it under "images" as `file_name`, exactly as
// received. Written under a temporary name and renamed into place, so a cover that is
// served is always whole; refused above the downloader's cover limit. Worker task only.
[[nodiscard]] asio::awaitable<bool> download_cover_image(Downloader &d, const std::string &file_name,
                                                         const std::string &address);

// Where a partial file of the track continues: its intact full chunks times 65536, or 0
// when there is no usable partial file.
[[nodiscard]] std::uint64_t resume_offset(Downloader &d, const std::string &track);
// The validator recorded for the track's partial file, if any.
[[nodiscard]] std::optional<std::string> resume_validator(Downloader &d, const std::string &track);
// Gives a finished partial file its final name, replacing a file there. Errors:
// NoSpace (ENOSPC, EDQUOT), Other with the system's text.
[[nodiscard]] download_result<> finish_track_file(Downloader &d, const std::string &track,
                                                  const std::filesystem::path &part_path);

}  // namespace app::offline
