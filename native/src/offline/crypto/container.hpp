#pragma once

// The "TRX1" track container: every downloaded track on disk, sealed with AES-256-GCM.
//
//   offset  size  field
//   0       4     magic "TRX1"
//   4       1     version 1
//   5       4     chunk size 65536 (u32 LE)
//   9       8     plaintext length L (u64 LE)
//   17      8     nonce prefix (random)
//   25      12    key-wrap nonce (random)
//   37      48    the random 32-byte file key sealed under the account's master key,
//                 with bytes 0..24 as additional data: ciphertext, then the 16-byte tag
//   85            body: chunk i is 65536 plaintext bytes (the last one shorter, none for
//                 L = 0) sealed under the file key with nonce = prefix || i (u32 LE),
//                 stored as ciphertext then tag
//
// Each chunk opens on its own, so a range read touches only the chunks it covers, and a
// partial download can be continued after its last intact chunk. A changed header byte,
// chunk, chunk order or file length is detected; a reader never hands out bytes that did
// not pass their tag.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "offline/crypto/file_io.hpp"
#include "platform/error.hpp"
#include "platform/random.hpp"

namespace app::offline {

inline constexpr std::size_t trx_header_size = 85;
inline constexpr std::size_t trx_chunk_size = 65536;
inline constexpr std::size_t trx_tag_size = 16;
inline constexpr std::size_t trx_sealed_chunk_size = trx_chunk_size + trx_tag_size;
inline constexpr std::size_t trx_master_key_size = 32;

using master_key_view = std::span<const std::uint8_t, trx_master_key_size>;

// The size of a finished container holding `plaintext_length` bytes:
// 85 + L + 16 * ceil(L / 65536). None for a length the container cannot hold (more
// chunks than a 32-bit chunk index can number without repeating a nonce).
[[nodiscard]] std::optional<std::uint64_t> trx_file_size(std::uint64_t plaintext_length) noexcept;

// The failure of a container operation (all but the writer's byte writes and finish,
// which fail with a plain `platform::error`).
struct ContainerError {
  enum class Kind {
    Io,            // the system failed to open, read, write or size the file; `io` says why
    NotTrx,        // the header is short or foreign (magic, version, chunk size)
    Modified,      // wrong master key, changed header, wrong size, short or altered chunk
    RangeOutside,  // the requested bytes do not lie in the plaintext
  };
  Kind kind = Kind::Io;
  platform::error io;  // only for `Io`: the operating system's error, kind and code intact

  // "not an TRX1 file", "file was modified or is incomplete", "range outside the file",
  // or for `Io` the system's own text.
  [[nodiscard]] std::string message() const;
};

template <class T = void>
using container_result = std::expected<T, ContainerError>;

// The file key's cipher state: one AES-256-GCM context for the whole file, re-initialised
// with each chunk's nonce. Holds a copy of the file key, wiped when it goes. Move-only.
class file_cipher {
public:
  struct impl;
  explicit file_cipher(std::unique_ptr<impl> state);
  file_cipher(file_cipher &&) noexcept;
  file_cipher &operator=(file_cipher &&) noexcept;
  ~file_cipher();
  [[nodiscard]] impl &state() { return *m_impl; }

private:
  std::unique_ptr<impl> m_impl;
};

// What a container's header says, once its file key has been unsealed.
struct track_header {
  file_cipher cipher;
  std::uint64_t plaintext_length = 0;
  std::array<std::uint8_t, 8> nonce_prefix{};
};

// A partial (or finished) file's header state and how many chunks from the start open.
// Only the full chunks before the last are examined, so a probe never counts them all.
struct TrackProbe {
  track_header header;
  std::uint64_t intact_chunks = 0;
};

// A container being written; owns its buffered file writer. One caller at a time.
class TrackWriter {
public:
  struct impl;
  explicit TrackWriter(std::unique_ptr<impl> state);
  TrackWriter(TrackWriter &&) noexcept;
  TrackWriter &operator=(TrackWriter &&) noexcept;
  ~TrackWriter();

  [[nodiscard]] std::uint64_t bytes_written() const;
  [[nodiscard]] std::uint64_t declared_length() const;
  [[nodiscard]] impl &state() { return *m_impl; }

private:
  std::unique_ptr<impl> m_impl;
};

// An open finished container; keeps its file open (read-only) until dropped. One caller
// at a time (the media protocol holds its cache lock for a whole read).
class TrackReader {
public:
  struct impl;
  explicit TrackReader(std::unique_ptr<impl> state);
  TrackReader(TrackReader &&) noexcept;
  TrackReader &operator=(TrackReader &&) noexcept;
  ~TrackReader();

  [[nodiscard]] std::uint64_t plaintext_length() const;
  [[nodiscard]] impl &state() { return *m_impl; }

private:
  std::unique_ptr<impl> m_impl;
};

// Starts a container of `declared_length` plaintext bytes in `out`, which the caller
// created (truncated) over a new file: draws the file key (32 bytes), the nonce prefix
// (8) and the key-wrap nonce (12) from `random`, in that order, and writes the 85-byte
// header into `out`. Blocking; caller's thread. Errors: `Io` (header write, or a length
// too large for the container).
[[nodiscard]] container_result<TrackWriter> create_track_writer(buffered_file_writer out,
                                                                master_key_view master_key,
                                                                std::uint64_t declared_length,
                                                                platform::random_source &random);

// Takes the next piece of the plaintext, sealing each chunk the moment it is full.
// More bytes than the declared length: "more bytes than the declared length", nothing of
// `bytes` taken. After any error the writer is spent and repeats that error.
[[nodiscard]] platform::result<> write_track_bytes(TrackWriter &writer, std::span<const std::uint8_t> bytes);

// Seals the shorter last chunk and writes out everything buffered, handing back the file
// writer; the caller syncs, closes and renames the file. Too few bytes: "expected L
// bytes, got N", and the writer is dropped (what it holds is written out, file closed).
[[nodiscard]] platform::result<buffered_file_writer> finish_track_writer(TrackWriter writer);

// Opens a finished container and checks its header and size; no chunk is read yet.
// Errors: `Io` (open or size; a missing file keeps `not_found`), `NotTrx`, `Modified`.
[[nodiscard]] container_result<TrackReader> open_track_reader(const std::filesystem::path &path,
                                                              master_key_view master_key);

// The plaintext bytes `first`..`last` (both inclusive; `last` is clipped to the end),
// decrypting only the chunks that cover them. Errors: `RangeOutside` when first >= L or
// last < first, `Modified` when a chunk is short or does not open.
[[nodiscard]] container_result<std::vector<std::uint8_t>> read_track_range(TrackReader &reader,
                                                                           std::uint64_t first,
                                                                           std::uint64_t last);

// How much of a partial file is intact: its header state and the number of chunks from
// the start that open. A damaged or short body is not an error. Errors: `Io` (open),
// `NotTrx`, `Modified` (header only).
[[nodiscard]] container_result<TrackProbe> probe_track_file(const std::filesystem::path &path,
                                                            master_key_view master_key);

// Continues the partial file at `path` after a probe: cuts it to its header and the
// probe's intact chunks (85 + k * 65552 bytes) and returns a writer that goes on at chunk
// k, plaintext offset k * 65536, with the probe's file key, nonce prefix and declared
// length. The header is not rewritten. Errors: the system's (open, cut, seek).
[[nodiscard]] platform::result<TrackWriter> resume_track_writer(const std::filesystem::path &path,
                                                                TrackProbe probe);

}  // namespace app::offline

template <>
struct fmt::formatter<app::offline::ContainerError> : fmt::formatter<std::string_view> {
  auto format(const app::offline::ContainerError &e, fmt::format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
