/*
 * Writes, reads, probes and resumes encrypted track containers. A writer encrypts plaintext as it
 * arrives into a one-chunk buffer, adds the tag when the chunk is complete and hands it to a
 * buffered file. Reader and probe first unseal the file key from the header, then derive a chunk's
 * file offset and nonce from its index alone. Chunk encryption and decryption share one cipher
 * context per file, so one chunk must be ended before the next begins. A writer is created or
 * resumed, fed any number of pieces, then finished; a failed encryption or file write is kept and
 * returned by later calls.
 */
#include "offline/crypto/container.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace app::offline {
namespace {

constexpr std::uint8_t trx_version = 1;
constexpr std::size_t authenticated_header_size = 25;  // magic .. nonce prefix
// The header layout is contiguous: the nonce at 25 takes 12 bytes, so the sealed key starts at 37,
// and its 32 bytes plus a 16-byte tag end at 85, the header size.
constexpr std::size_t wrap_nonce_offset = 25;
constexpr std::size_t sealed_key_offset = 37;
constexpr std::size_t file_key_size = 32;
constexpr std::size_t nonce_size = 12;
// A 32-bit chunk index numbers 2^32 chunks; one more would repeat a nonce.
constexpr std::uint64_t max_chunks = std::uint64_t{1} << 32;

using nonce_t = std::array<std::uint8_t, nonce_size>;
using header_bytes = std::array<std::uint8_t, trx_header_size>;

// Shifting makes the result independent of the host's byte order: 65536 in 4 bytes is 00 00 01 00.
// Higher bytes of `value` are dropped, and `bytes` must not exceed 8.
void put_le(std::uint8_t *out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_le(const std::uint8_t *in, std::size_t bytes) {
  std::uint64_t value = 0;
  // The byte is widened before the shift; as a promoted int it could not be shifted by 32 or more.
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{in[i]} << (8 * i);
  return value;
}

// Rounds up without adding to `length`, which could overflow near 2^64. 0 gives 0, 65536 gives 1
// and 65537 gives 2.
std::uint64_t chunk_count(std::uint64_t length) {
  return length / trx_chunk_size + (length % trx_chunk_size != 0);
}

platform::error plain_error(std::string text) {
  return platform::error{.kind = platform::error_kind::io, .message = std::move(text), .code = 0};
}

ContainerError container_error(ContainerError::Kind kind) {
  return ContainerError{.kind = kind, .io = {}};
}
ContainerError io_error(platform::error e) {
  return ContainerError{.kind = ContainerError::Kind::Io, .io = std::move(e)};
}

// Fetched once: an implicit fetch on every context initialisation would look the
// algorithm up again each time.
const EVP_CIPHER *aes_256_gcm() {
  // A failed fetch is kept as well, so the pointer can stay null for the whole run and has to be
  // tested before the first use.
  static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

struct ctx_deleter {
  void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using ctx_ptr = std::unique_ptr<EVP_CIPHER_CTX, ctx_deleter>;

// Wipes a stack copy of key material on every way out of a scope.
template <std::size_t N>
struct wiped_bytes {
  std::array<std::uint8_t, N> bytes{};
  wiped_bytes() = default;
  wiped_bytes(const wiped_bytes &) = delete;
  wiped_bytes &operator=(const wiped_bytes &) = delete;
  // A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
  ~wiped_bytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// One-shot AES-256-GCM for the 32-byte file key under the master key.
bool wrap_file_key(master_key_view master_key, const nonce_t &nonce,
                   std::span<const std::uint8_t, authenticated_header_size> aad,
                   std::span<const std::uint8_t, file_key_size> file_key, std::uint8_t *sealed_out) {
  const ctx_ptr ctx(EVP_CIPHER_CTX_new());
  const EVP_CIPHER *cipher = aes_256_gcm();
  int n = 0;
  // The chain stops at the first failing step. A null output pointer marks the header bytes as
  // additional data, which must go in before the key bytes, and the tag exists only after the
  // final call. `sealed_out` needs room for 48 bytes.
  return ctx && cipher &&
         EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, master_key.data(), nonce.data()) == 1 &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
         EVP_EncryptUpdate(ctx.get(), sealed_out, &n, file_key.data(), static_cast<int>(file_key.size())) ==
             1 &&
         EVP_EncryptFinal_ex(ctx.get(), sealed_out + file_key_size, &n) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, trx_tag_size, sealed_out + file_key_size) == 1;
}

// A wrong master key or a change anywhere in the 85 bytes fails the final tag check: bytes 0 to 24
// are additional data, 25 to 36 the nonce, and the rest the ciphertext and tag. The key bytes are
// written out before that check, so `file_key_out` counts only when this returns true.
bool unwrap_file_key(master_key_view master_key, const header_bytes &header,
                     std::span<std::uint8_t, file_key_size> file_key_out) {
  const ctx_ptr ctx(EVP_CIPHER_CTX_new());
  const EVP_CIPHER *cipher = aes_256_gcm();
  const std::uint8_t *sealed = header.data() + sealed_key_offset;
  std::array<std::uint8_t, trx_tag_size> tag{};
  // The control call that sets the tag takes a non-const pointer, so it gets a copy rather than
  // the const header.
  std::memcpy(tag.data(), sealed + file_key_size, tag.size());
  int n = 0;
  return ctx && cipher &&
         EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, master_key.data(),
                            header.data() + wrap_nonce_offset) == 1 &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &n, header.data(), authenticated_header_size) == 1 &&
         EVP_DecryptUpdate(ctx.get(), file_key_out.data(), &n, sealed, file_key_size) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, trx_tag_size, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), file_key_out.data() + file_key_size, &n) == 1;
}

}  // namespace

// The file key's context. It is keyed once per direction; every chunk after that only
// re-initialises the nonce, which keeps the expanded key and allocates nothing.
struct file_cipher::impl {
  enum class direction { none, seal, open };

  ctx_ptr ctx;
  // Kept because a change of direction needs the key again, not just a new nonce.
  std::array<std::uint8_t, file_key_size> key{};
  // The way `ctx` is keyed at present. A probe leaves it at `open`, so a writer resumed from that
  // probe keys it afresh on its first chunk.
  direction current = direction::none;

  ~impl() { OPENSSL_cleanse(key.data(), key.size()); }

  bool begin_seal(const nonce_t &nonce) {
    // Null cipher and key arguments tell OpenSSL to keep those already set and replace just the
    // nonce.
    if (current == direction::seal)
      return EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()) == 1;
    // Cleared before keying, so that after a failed initialisation the next call keys the context
    // in full instead of relying on a half-set one.
    current = direction::none;
    if (EVP_EncryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) return false;
    current = direction::seal;
    return true;
  }

  // GCM yields as many bytes as it takes, so any other count is treated as failure. Callers pass
  // at most one chunk, which fits the int.
  bool seal_more(const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
    int written = 0;
    return EVP_EncryptUpdate(ctx.get(), out, &written, in, static_cast<int>(n)) == 1 &&
           static_cast<std::size_t>(written) == n;
  }

  // The final call produces no bytes in GCM; the tag is fetched separately afterwards and needs 16
  // bytes at `tag_out`. The next chunk must start with `begin_seal`.
  bool end_seal(std::uint8_t *tag_out) {
    int written = 0;
    return EVP_EncryptFinal_ex(ctx.get(), tag_out, &written) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, trx_tag_size, tag_out) == 1;
  }

  // Opens `n` bytes of `in` into `out` (which may be `in`); on failure `out` holds
  // garbage and must not be used.
  bool open_into(const nonce_t &nonce, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                 const std::uint8_t *tag) {
    if (current == direction::open) {
      if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()) != 1) return false;
    } else {
      current = direction::none;
      if (EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) return false;
      current = direction::open;
    }
    int written = 0;
    std::array<std::uint8_t, trx_tag_size> expected{};
    std::memcpy(expected.data(), tag, expected.size());
    // The update already writes plaintext to `out`, but only the final call compares the tag. The
    // tag therefore has to be set in between, and the output stays unverified until the whole
    // chain succeeds.
    return EVP_DecryptUpdate(ctx.get(), out, &written, in, static_cast<int>(n)) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, trx_tag_size, expected.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), out + written, &written) == 1;
  }

  bool open(const nonce_t &nonce, std::uint8_t *data, std::size_t n, const std::uint8_t *tag) {
    return open_into(nonce, data, data, n, tag);
  }

  // Returns null when the context or the algorithm is unavailable. Testing the algorithm here lets
  // `begin_seal` and `open_into` use it without a test of their own.
  static std::unique_ptr<impl> make(std::span<const std::uint8_t, file_key_size> file_key) {
    auto state = std::make_unique<impl>();
    state->ctx.reset(EVP_CIPHER_CTX_new());
    if (!state->ctx || aes_256_gcm() == nullptr) return nullptr;
    std::memcpy(state->key.data(), file_key.data(), file_key.size());
    return state;
  }
};

namespace {

// 8 prefix bytes and 4 index bytes fill the 12-byte nonce; index 258 ends it with 02 01 00 00. As
// the index is part of the nonce, a chunk moved to another position does not open.
nonce_t chunk_nonce(const std::array<std::uint8_t, 8> &prefix, std::uint32_t index) {
  nonce_t nonce{};
  std::memcpy(nonce.data(), prefix.data(), prefix.size());
  put_le(nonce.data() + prefix.size(), index, 4);
  return nonce;
}

}  // namespace

// These members are defined here because destroying or replacing the pointer needs the complete
// `impl`, which the header only declares.
file_cipher::file_cipher(std::unique_ptr<impl> state) : m_impl(std::move(state)) {}
file_cipher::file_cipher(file_cipher &&) noexcept = default;
file_cipher &file_cipher::operator=(file_cipher &&) noexcept = default;
file_cipher::~file_cipher() = default;

// A length of 65537 takes two chunks: 85 + 65537 + 2 * 16 = 65654 bytes.
std::optional<std::uint64_t> trx_file_size(std::uint64_t plaintext_length) noexcept {
  const std::uint64_t chunks = chunk_count(plaintext_length);
  if (chunks > max_chunks) return std::nullopt;
  // With at most 2^32 chunks the length is below 2^48, so none of this overflows.
  return trx_header_size + plaintext_length + trx_tag_size * chunks;
}

std::string ContainerError::message() const {
  switch (kind) {
    case Kind::Io:
      return platform::os_error_text(io);
    case Kind::NotTrx:
      return "not an TRX1 file";
    case Kind::Modified:
      return "file was modified or is incomplete";
    case Kind::RangeOutside:
      return "range outside the file";
  }
  return "unknown container error";
}

// Writer

struct TrackWriter::impl {
  file_cipher cipher;
  std::array<std::uint8_t, 8> nonce_prefix{};
  // Plaintext bytes accepted so far, including those still waiting in `chunk`. It never exceeds
  // `declared`.
  std::uint64_t written = 0;
  std::uint64_t declared = 0;
  // Index of the chunk being filled, or of the next one when `buffered` is 0.
  std::uint32_t chunk_index = 0;
  buffered_file_writer out;
  // The chunk being sealed, followed by room for its tag. Plaintext is encrypted into it
  // as it arrives (GCM is a stream), so it holds the ciphertext of the chunk's bytes so
  // far; `buffered` says how many. Allocated once per file.
  std::unique_ptr<std::uint8_t[]> chunk{new std::uint8_t[trx_sealed_chunk_size]};
  std::size_t buffered = 0;
  // Set by the first failure; the file's tail is then unknown, so nothing more is taken.
  std::optional<platform::error> failure;

  impl(file_cipher c, std::array<std::uint8_t, 8> prefix, std::uint64_t declared_length,
       buffered_file_writer w)
      : cipher(std::move(c)), nonce_prefix(prefix), declared(declared_length), out(std::move(w)) {}

  platform::result<> fail(platform::error e) {
    failure = e;
    return std::unexpected(std::move(e));
  }

  // The tag goes directly behind the ciphertext, so a last chunk of 100 bytes is stored as 116
  // with no padding.
  platform::result<> seal_chunk() {
    if (!cipher.state().end_seal(chunk.get() + buffered)) return fail(plain_error("encrypt"));
    if (auto r = out.write({chunk.get(), buffered + trx_tag_size}); !r) return fail(r.error());
    // Zero is also the signal for `write_track_bytes` to begin a new chunk with a new nonce.
    buffered = 0;
    // After the last of 2^32 chunks this wraps to 0, but the declared length then leaves no byte
    // that could use the repeated index.
    ++chunk_index;
    return {};
  }
};

TrackWriter::TrackWriter(std::unique_ptr<impl> state) : m_impl(std::move(state)) {}
TrackWriter::TrackWriter(TrackWriter &&) noexcept = default;
TrackWriter &TrackWriter::operator=(TrackWriter &&) noexcept = default;
TrackWriter::~TrackWriter() = default;
std::uint64_t TrackWriter::bytes_written() const {
  return m_impl->written;
}
std::uint64_t TrackWriter::declared_length() const {
  return m_impl->declared;
}

container_result<TrackWriter> create_track_writer(buffered_file_writer out, master_key_view master_key,
                                                  std::uint64_t declared_length,
                                                  platform::random_source &random) {
  // Checked before anything is drawn from `random` or written to `out`.
  if (!trx_file_size(declared_length))
    return std::unexpected(io_error(plain_error("declared length too large")));

  wiped_bytes<file_key_size> file_key;
  std::array<std::uint8_t, 8> prefix{};
  nonce_t wrap_nonce{};
  random.fill(file_key.bytes);
  random.fill(prefix);
  random.fill(wrap_nonce);

  header_bytes header{};
  std::memcpy(header.data(), "TRX1", 4);
  header[4] = trx_version;
  put_le(header.data() + 5, trx_chunk_size, 4);
  put_le(header.data() + 9, declared_length, 8);
  std::memcpy(header.data() + 17, prefix.data(), prefix.size());
  std::memcpy(header.data() + wrap_nonce_offset, wrap_nonce.data(), wrap_nonce.size());
  // Taken after the first 25 bytes are filled in: they are authenticated with the sealed key, so
  // any field changed after the wrap would make the header fail to open.
  const auto aad = std::span<const std::uint8_t>(header).first<authenticated_header_size>();
  if (!wrap_file_key(master_key, wrap_nonce, aad, file_key.bytes, header.data() + sealed_key_offset)) {
    return std::unexpected(io_error(plain_error("encrypt")));
  }

  // The cipher state is built before the header is written, so a failure here leaves `out`
  // untouched. It copies the key; the local one is wiped on return.
  auto state = file_cipher::impl::make(file_key.bytes);
  if (!state) return std::unexpected(io_error(plain_error("encrypt")));
  if (auto r = out.write(header); !r) return std::unexpected(io_error(r.error()));
  return TrackWriter(std::make_unique<TrackWriter::impl>(file_cipher(std::move(state)), prefix,
                                                         declared_length, std::move(out)));
}

platform::result<> write_track_bytes(TrackWriter &writer, std::span<const std::uint8_t> bytes) {
  auto &w = writer.state();
  if (w.failure) return std::unexpected(*w.failure);
  // Since `written` never exceeds `declared`, the subtraction cannot wrap, whereas adding the
  // sizes could. The whole piece is checked at once, so an oversized one is refused before any of
  // it is encrypted.
  if (bytes.size() > w.declared - w.written) {
    return std::unexpected(plain_error("more bytes than the declared length"));
  }
  const std::size_t total = bytes.size();
  while (!bytes.empty()) {
    // A nonce is set only at a chunk boundary; later pieces continue the same GCM stream. An empty
    // piece never enters the loop and so starts no chunk.
    if (w.buffered == 0 && !w.cipher.state().begin_seal(chunk_nonce(w.nonce_prefix, w.chunk_index))) {
      return w.fail(plain_error("encrypt"));
    }
    // With 65000 bytes buffered, a piece of 1000 gives 536 to this chunk, which is then sealed,
    // and 464 to the next.
    const std::size_t take = std::min(bytes.size(), trx_chunk_size - w.buffered);
    if (!w.cipher.state().seal_more(bytes.data(), w.chunk.get() + w.buffered, take)) {
      return w.fail(plain_error("encrypt"));
    }
    w.buffered += take;
    bytes = bytes.subspan(take);
    // Sealing at once means `buffered` is below a full chunk between successful calls, so the
    // finish step has at most one short chunk left to seal.
    if (w.buffered == trx_chunk_size) {
      if (auto r = w.seal_chunk(); !r) return r;
    }
  }
  // Counted only once the whole piece is in. On an earlier failure the count stays behind, which
  // does no harm because the stored failure blocks further use.
  w.written += total;
  return {};
}

platform::result<buffered_file_writer> finish_track_writer(TrackWriter writer) {
  auto &w = writer.state();
  if (w.failure) return std::unexpected(*w.failure);
  if (w.written != w.declared) {
    return std::unexpected(plain_error(fmt::format("expected {} bytes, got {}", w.declared, w.written)));
  }
  // A length that is a multiple of 65536 has nothing left here, and no empty chunk is added. A
  // length of 0 leaves just the 85-byte header.
  if (w.buffered > 0) {
    if (auto r = w.seal_chunk(); !r) return std::unexpected(r.error());
  }
  if (auto r = w.out.flush(); !r) return std::unexpected(r.error());
  // The move is explicit because `w.out` is a member reached by reference and would not be moved
  // implicitly.
  return std::move(w.out);
}

// Header, reader and probe

namespace {

// Reads and checks the header at the start of `file` and unseals its file key.
container_result<track_header> read_track_header(const read_only_file &file, master_key_view master_key) {
  header_bytes header{};
  const auto n = file.read_at(0, header);
  // A read error and a file shorter than the header both end up as `NotTrx`.
  if (!n || *n != header.size()) return std::unexpected(container_error(ContainerError::Kind::NotTrx));
  // These fields are compared before the key is unsealed, so a damaged magic, version or chunk
  // size reports `NotTrx`, while damage elsewhere in the header reports `Modified`.
  if (std::memcmp(header.data(), "TRX1", 4) != 0 || header[4] != trx_version ||
      get_le(header.data() + 5, 4) != trx_chunk_size) {
    return std::unexpected(container_error(ContainerError::Kind::NotTrx));
  }
  wiped_bytes<file_key_size> file_key;
  if (!unwrap_file_key(master_key, header, file_key.bytes)) {
    return std::unexpected(container_error(ContainerError::Kind::Modified));
  }
  // Read only after the unseal has succeeded, because that is what authenticates these bytes.
  const std::uint64_t length = get_le(header.data() + 9, 8);
  // A header that passed its seal was written by us, and we never declare such a length.
  if (!trx_file_size(length)) return std::unexpected(container_error(ContainerError::Kind::Modified));

  auto state = file_cipher::impl::make(file_key.bytes);
  if (!state) return std::unexpected(io_error(plain_error("decrypt")));
  track_header result{
      .cipher = file_cipher(std::move(state)), .plaintext_length = length, .nonce_prefix = {}};
  std::memcpy(result.nonce_prefix.data(), header.data() + 17, result.nonce_prefix.size());
  return result;
}

// Shared by the reader and the probe. The file size is left unchecked here, since a partial file
// is valid input for a probe.
container_result<std::pair<read_only_file, track_header>> open_and_read_header(
    const std::filesystem::path &path, master_key_view master_key) {
  auto file = read_only_file::open(path);
  if (!file) return std::unexpected(io_error(file.error()));
  auto header = read_track_header(*file, master_key);
  if (!header) return std::unexpected(header.error());
  return std::pair{std::move(*file), std::move(*header)};
}

}  // namespace

struct TrackReader::impl {
  read_only_file file;
  track_header header;
  // For chunks that a range covers only in part: the whole chunk is opened here first.
  std::unique_ptr<std::uint8_t[]> scratch{new std::uint8_t[trx_sealed_chunk_size]};
};

TrackReader::TrackReader(std::unique_ptr<impl> state) : m_impl(std::move(state)) {}
TrackReader::TrackReader(TrackReader &&) noexcept = default;
TrackReader &TrackReader::operator=(TrackReader &&) noexcept = default;
TrackReader::~TrackReader() = default;
std::uint64_t TrackReader::plaintext_length() const {
  return m_impl->header.plaintext_length;
}

container_result<TrackReader> open_track_reader(const std::filesystem::path &path,
                                                master_key_view master_key) {
  auto opened = open_and_read_header(path, master_key);
  if (!opened) return std::unexpected(opened.error());
  auto &[file, header] = *opened;
  const auto size = file.size();
  if (!size) return std::unexpected(io_error(size.error()));
  // The optional can be dereferenced because `read_track_header` has already refused lengths that
  // have no container size.
  if (*size != *trx_file_size(header.plaintext_length)) {
    return std::unexpected(container_error(ContainerError::Kind::Modified));
  }
  auto state = std::make_unique<TrackReader::impl>(std::move(file), std::move(header));
  return TrackReader(std::move(state));
}

container_result<std::vector<std::uint8_t>> read_track_range(TrackReader &reader, std::uint64_t first,
                                                             std::uint64_t last) {
  auto &r = reader.state();
  const std::uint64_t length = r.header.plaintext_length;
  // For an empty track every `first` is outside, so `length - 1` below cannot wrap.
  if (first >= length || last < first)
    return std::unexpected(container_error(ContainerError::Kind::RangeOutside));
  last = std::min(last, length - 1);

  const auto modified = std::unexpected(container_error(ContainerError::Kind::Modified));
  // Grown chunk by chunk within its final capacity, so that each chunk's part is zeroed
  // and filled while it is in the cache.
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(last - first + 1));
  auto &cipher = r.header.cipher.state();
  // With length 100000, the range 65530 to 65545 visits chunks 0 and 1: bytes 65530 to 65535 of
  // the first and 0 to 9 of the second, 16 in all.
  for (std::uint64_t c = first / trx_chunk_size; c <= last / trx_chunk_size; ++c) {
    const std::uint64_t chunk_start = c * trx_chunk_size;
    // Only the last chunk can be shorter: for length 100000, chunk 1 holds 100000 - 65536 = 34464
    // bytes.
    const auto plain_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(trx_chunk_size, length - chunk_start));
    // Offsets step by the sealed size, tag included, so chunk 1 starts at 85 + 65552 = 65637.
    const std::uint64_t offset = trx_header_size + c * trx_sealed_chunk_size;
    const nonce_t nonce = chunk_nonce(r.header.nonce_prefix, static_cast<std::uint32_t>(c));
    const std::uint64_t from = std::max(first, chunk_start) - chunk_start;
    const std::uint64_t to = std::min(last, chunk_start + plain_size - 1) - chunk_start;  // inclusive
    const auto wanted = static_cast<std::size_t>(to - from + 1);
    // The chunk is read into the scratch buffer, which stays in the cache from one chunk
    // to the next, and opened from there straight into the result when the range covers
    // it whole.
    std::uint8_t *scratch = r.scratch.get();
    const auto n = r.file.read_at(offset, {scratch, plain_size + trx_tag_size});
    // A system read error is reported as `Modified` too, just like a short chunk.
    if (!n || *n != plain_size + trx_tag_size) return modified;
    const std::size_t end = out.size();
    out.resize(end + wanted);
    // Decrypting into the result before the tag is checked is acceptable because a failure returns
    // the error and drops `out` with everything in it.
    if (wanted == plain_size) {
      if (!cipher.open_into(nonce, scratch, out.data() + end, plain_size, scratch + plain_size))
        return modified;
    } else {
      // The tag covers the whole chunk, so even a single wanted byte needs all of it decrypted.
      // Doing this in the scratch buffer keeps the unwanted bytes out of the result.
      if (!cipher.open_into(nonce, scratch, scratch, plain_size, scratch + plain_size)) return modified;
      std::memcpy(out.data() + end, scratch + from, wanted);
    }
  }
  return out;
}

container_result<TrackProbe> probe_track_file(const std::filesystem::path &path, master_key_view master_key) {
  auto opened = open_and_read_header(path, master_key);
  if (!opened) return std::unexpected(opened.error());
  auto &[file, header] = *opened;

  const std::uint64_t chunks = chunk_count(header.plaintext_length);
  // The last chunk is left out even when it is full: a length of 131072 has two chunks, of which
  // one is examined. Leaving out the zero case would wrap the subtraction.
  const std::uint64_t examined = chunks == 0 ? 0 : chunks - 1;  // the full chunks before the last
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[trx_sealed_chunk_size]);
  auto &cipher = header.cipher.state();
  std::uint64_t intact = 0;
  // Stops at the first chunk that is short or does not open. Later ones are not looked at, because
  // resuming cuts the file at that point.
  while (intact < examined) {
    const auto n =
        file.read_at(trx_header_size + intact * trx_sealed_chunk_size, {buffer.get(), trx_sealed_chunk_size});
    if (!n || *n != trx_sealed_chunk_size) break;
    const nonce_t nonce = chunk_nonce(header.nonce_prefix, static_cast<std::uint32_t>(intact));
    // Decrypts in place just to check the tag; the next read overwrites the plaintext.
    if (!cipher.open(nonce, buffer.get(), trx_chunk_size, buffer.get() + trx_chunk_size)) break;
    ++intact;
  }
  return TrackProbe{.header = std::move(header), .intact_chunks = intact};
}

platform::result<TrackWriter> resume_track_writer(const std::filesystem::path &path, TrackProbe probe) {
  auto &header = probe.header;
  const std::uint64_t k = probe.intact_chunks;
  // The first test bounds `k`, which keeps the product in the second from overflowing. The second
  // refuses to count a short last chunk as full: for length 100000, k = 2 passes the first but
  // 131072 exceeds the length.
  if (k > chunk_count(header.plaintext_length) || k * trx_chunk_size > header.plaintext_length) {
    return std::unexpected(plain_error("more intact chunks than the declared length holds"));
  }
  auto file = writable_file::open_existing(path);
  if (!file) return std::unexpected(file.error());
  // Whatever follows the intact chunks is cut off, so the writer appends chunk `k` exactly at its
  // offset.
  if (auto r = file->set_length(trx_header_size + k * trx_sealed_chunk_size); !r)
    return std::unexpected(r.error());
  if (auto r = file->seek_to_end(); !r) return std::unexpected(r.error());

  auto state =
      std::make_unique<TrackWriter::impl>(std::move(header.cipher), header.nonce_prefix,
                                          header.plaintext_length, buffered_file_writer(std::move(*file)));
  // Both counters must match the cut: k = 3 gives 196608 bytes written and chunk index 3, and the
  // caller has to supply plaintext from byte 196608 on.
  state->written = k * trx_chunk_size;
  state->chunk_index = static_cast<std::uint32_t>(k);
  return TrackWriter(std::move(state));
}

}  // namespace app::offline
