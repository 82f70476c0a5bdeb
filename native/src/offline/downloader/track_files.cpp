/*
 * Streams download answers into sealed track containers on disk, stores playlist covers, and
 * reports where a partial track can continue. A fresh track goes through write_new_download, which
 * settles the length, records the validator and creates the writer, then hands over to
 * stream_body_to_writer; finish_track_file gives the result its final name afterwards. The network
 * waits go through until_cancelled, so a cancelled transfer ends between two pieces and leaves its
 * partial file for resume_offset and resume_validator to pick up. Failures travel as values,
 * except for covers, where they collapse to false.
 */
#include "offline/downloader/track_files.hpp"

#include <openssl/crypto.h>

#include <system_error>
#include <vector>

#include "offline/crypto/file_io.hpp"
#include "offline/downloader/until_cancelled.hpp"
#include "platform/files.hpp"
#include "platform/writeback.hpp"

namespace app::offline {

namespace {

// Codes of the generic and system categories are errno values on POSIX, so they keep their number
// and a full disk can still be told from other failures. A code of another category means nothing
// as an errno; just its text is kept, with code 0.
platform::error from_std(const std::error_code &ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return platform::from_errno(ec.value());
  }
  return platform::error{.kind = platform::error_kind::io, .message = ec.message(), .code = 0};
}

void remove_quietly(const std::filesystem::path &path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Works from the partial path alone, because replace_extension swaps just the last extension. The
// result has to match track_validator_path, which is where resume_validator looks.
std::filesystem::path validator_path_of(const std::filesystem::path &part_path) {
  auto path = part_path;
  return path.replace_extension(".validator");  // "<id>.trx.part" -> "<id>.trx.validator"
}

// Writes `bytes` to `path` whole: created owner-only or truncated, synced, closed.
platform::result<> write_whole(const std::filesystem::path &path, std::span<const std::uint8_t> bytes) {
  auto file = writable_file::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write_all(bytes); !w) return w;
  if (auto s = file->sync(); !s) return s;
  // The result of close is passed on because a write error may surface only there. On an early
  // return a half-written file can remain; removing it is up to the caller.
  return file->close();
}

// Reads the rest of a body into memory, each piece under the cancel signal. None when
// cancelled; Other when it grows past `limit`.
asio::awaitable<std::optional<download_result<std::vector<std::uint8_t>>>> read_whole_body(
    Downloader &d, DownloadResponse &response, std::uint64_t limit, std::string_view too_large) {
  std::vector<std::uint8_t> body;
  for (;;) {
    // The result has three layers: an empty outer optional is a cancellation, an error inside it
    // is a failed transfer, and an empty innermost optional is the regular end of the body.
    auto piece = co_await until_cancelled(d, response.next_chunk());
    if (!piece) co_return std::nullopt;
    if (!*piece) co_return std::unexpected(std::move(piece->error()));
    if (!**piece) break;
    const auto &bytes = ***piece;
    // Comparing with the room left avoids adding sizes, and the min keeps the subtraction from
    // wrapping. With a limit of 100 and 90 bytes held, a piece of 10 passes and a piece of 11 is
    // refused before it is copied.
    if (bytes.size() > limit - std::min<std::uint64_t>(limit, body.size())) {
      co_return std::unexpected(DownloadError::other(std::string(too_large)));
    }
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  co_return body;
}

}  // namespace

std::filesystem::path track_file_path(const std::filesystem::path &account_folder, const std::string &track) {
  return account_folder / "tracks" / (track + ".trx");
}

std::filesystem::path track_part_path(const std::filesystem::path &account_folder, const std::string &track) {
  return account_folder / "tracks" / (track + ".trx.part");
}

std::filesystem::path track_validator_path(const std::filesystem::path &account_folder,
                                           const std::string &track) {
  return account_folder / "tracks" / (track + ".trx.validator");
}

DownloadError download_error_from_container(const ContainerError &e) {
  if (e.kind == ContainerError::Kind::Io) return download_error_from_io(e.io);
  return DownloadError::other(e.message());
}

asio::awaitable<download_result<stream_end>> write_new_download(Downloader &d, DownloadResponse &response,
                                                                const std::filesystem::path &part_path,
                                                                master_key_view master_key) {
  std::vector<std::uint8_t> buffered;
  std::uint64_t length = 0;
  if (auto declared = response.content_length()) {
    length = *declared;
  } else {
    // The writer must be given the exact length when it is created, so a body that declares none
    // has to be held complete before the container can start.
    auto body = co_await read_whole_body(d, response, d.max_undeclared_body,
                                         "body without a declared length is too large");
    if (!body) co_return stream_end::cancelled;
    if (!*body) co_return std::unexpected(std::move(body->error()));
    buffered = std::move(**body);
    length = buffered.size();
  }
  if (length == 0) co_return std::unexpected(DownloadError::other("empty file"));
  if (auto space = check_free_space(d, length); !space) co_return std::unexpected(space.error());

  const auto validator_path = validator_path_of(part_path);
  if (auto validator = response.validator()) {
    const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t *>(validator->data()),
                                             validator->size());
    if (auto w = write_whole(validator_path, text); !w)
      co_return std::unexpected(download_error_from_io(w.error()));
  } else {
    // A validator left by an earlier attempt describes other bytes. If it stayed, a later resume
    // would ask the server to compare against the wrong version.
    remove_quietly(validator_path);
  }

  auto file = writable_file::create(part_path);
  if (!file) co_return std::unexpected(download_error_from_io(file.error()));
  auto writer = create_track_writer(buffered_file_writer(std::move(*file)), master_key, length, d.random);
  if (!writer) co_return std::unexpected(download_error_from_container(writer.error()));
  // Awaited here instead of returning the inner coroutine, because it borrows `buffered`, which
  // lives in this frame. When the body was buffered, the response is already used up, and its next
  // read must report the end again.
  co_return co_await stream_body_to_writer(d, std::move(*writer), buffered, response, part_path);
}

asio::awaitable<download_result<stream_end>> stream_body_to_writer(Downloader &d, TrackWriter &&writer_in,
                                                                   std::span<const std::uint8_t> first,
                                                                   DownloadResponse &response,
                                                                   const std::filesystem::path &file_path) {
  // Moved into this coroutine's own frame: the parameter is a mere reference to the caller's
  // object, while the local is destroyed on every way out, which is what drops the writer on an
  // early return.
  TrackWriter writer = std::move(writer_in);
  // Start the disk writing while the body still arrives, so the flush at the end has
  // little left to wait for.
  constexpr std::uint64_t writeback_every = 2u << 20;
  std::uint64_t since_writeback = 0;
  auto take = [&](std::span<const std::uint8_t> bytes) -> platform::result<> {
    if (auto w = write_track_bytes(writer, bytes); !w) return w;
    since_writeback += bytes.size();
    // The counter restarts at 0 and carries no excess over: two pieces of 1.5 MiB reach 3 MiB,
    // trigger one writeback, and the next one waits for another full 2 MiB.
    if (since_writeback >= writeback_every) {
      since_writeback = 0;
      platform::begin_writeback(file_path);
    }
    return {};
  };
  if (!first.empty()) {
    if (auto w = take(first); !w) co_return std::unexpected(download_error_from_io(w.error()));
  }
  for (;;) {
    auto piece = co_await until_cancelled(d, response.next_chunk());
    if (!piece) co_return stream_end::cancelled;
    if (!*piece) co_return std::unexpected(std::move(piece->error()));
    if (!**piece) break;
    if (auto w = take(***piece); !w) co_return std::unexpected(download_error_from_io(w.error()));
  }
  // The order matters: the container is completed first, then the file is taken back from the
  // writer, synced and closed. `done` is returned only when each step succeeded, so the file can
  // then be renamed.
  auto out = finish_track_writer(std::move(writer));
  if (!out) co_return std::unexpected(download_error_from_io(out.error()));
  auto file = out->into_file();
  if (!file) co_return std::unexpected(download_error_from_io(file.error()));
  if (auto s = file->sync(); !s) co_return std::unexpected(download_error_from_io(s.error()));
  if (auto c = file->close(); !c) co_return std::unexpected(download_error_from_io(c.error()));
  co_return stream_end::done;
}

asio::awaitable<bool> download_cover_image(Downloader &d, const std::string &file_name,
                                           const std::string &address) {
  if (!d.fetcher) co_return false;
  auto response = co_await until_cancelled(d, d.fetcher->get(address));
  if (!response || !*response) co_return false;
  DownloadResponse &answer = ***response;
  // A declared size above the limit is refused before any of the body is read. The limit is
  // applied again while reading, since the length may be absent.
  if (auto declared = answer.content_length(); declared && *declared > d.max_cover_bytes) co_return false;
  auto body = co_await read_whole_body(d, answer, d.max_cover_bytes, "cover too large");
  if (!body || !*body) co_return false;
  const auto &bytes = **body;
  // The flag is read again because a cancellation arriving after the last piece goes unnoticed by
  // the read. An empty body must not replace a cover either.
  if (d.interrupt.load() || bytes.empty()) co_return false;

  const auto target = d.account_folder / "images" / file_name;
  // The temporary name holds a ".", which no id may, so it is never served as a cover.
  const auto temporary = d.account_folder / "images" / (file_name + ".tmp");
  if (!write_whole(temporary, bytes)) {
    remove_quietly(temporary);
    co_return false;
  }
  std::error_code ec;
  // Both names are in the same folder, so the rename replaces an older cover in one step, and the
  // content was synced before it got the final name.
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    remove_quietly(temporary);
    co_return false;
  }
  co_return true;
}

std::uint64_t resume_offset(Downloader &d, const std::string &track) {
  auto key = downloader_key(d);
  auto probe = probe_track_file(track_part_path(d.account_folder, track), master_key_view(key));
  // Wiped before the result is looked at, so both returns below leave no copy of the key in this
  // frame.
  OPENSSL_cleanse(key.data(), key.size());
  if (!probe) return 0;
  // With three intact chunks and a fourth cut short the offset is 3 * 65536 = 196608; the bytes of
  // the fourth are fetched again.
  return probe->intact_chunks * trx_chunk_size;
}

std::optional<std::string> resume_validator(Downloader &d, const std::string &track) {
  // Runs on the run time's thread: a FIFO in place of the validator must not block it.
  auto text = platform::read_whole_file(track_validator_path(d.account_folder, track));
  // An empty validator file counts as none, so no resumed request is built around an empty value.
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

download_result<> finish_track_file(Downloader &d, const std::string &track,
                                    const std::filesystem::path &part_path) {
  std::error_code ec;
  std::filesystem::rename(part_path, track_file_path(d.account_folder, track), ec);
  if (ec) return std::unexpected(download_error_from_io(from_std(ec)));
  // Removed only after the rename succeeded: when it fails, the partial file keeps its name and
  // still needs its validator to resume.
  remove_quietly(validator_path_of(part_path));
  return {};
}

}  // namespace app::offline
