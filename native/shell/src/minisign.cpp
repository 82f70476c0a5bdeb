/*
 * Checks minisign signatures: key and signature texts are parsed into structs, and a message in
 * memory or a file on disk is verified against them with OpenSSL's Ed25519. Both verify functions
 * compare the key ids first, then bring the message into the form that was signed, either its
 * bytes or their BLAKE2b-512 digest, and pass that to verify_signed. Failures come back as an
 * error with a kind and a message, so a caller can tell a wrong key from altered data.
 */
#include "shell/minisign.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace shell::minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

error fail(error_kind kind, std::string message) {
  return error{.kind = kind, .message = std::move(message)};
}

// Returns the six-bit value of a base64 character, or -1 for anything else. '=' gives -1 too, so
// decode_base64 must handle padding before it asks here.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The file's lines without their line ends ("\n" or "\r\n"); a last line without one counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

struct pkey_deleter {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct md_ctx_deleter {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using md_ctx = std::unique_ptr<EVP_MD_CTX, md_ctx_deleter>;

// One-shot check of a 64-byte signature. Ed25519 hashes internally, so no digest is named in the
// init call, and the message must be given whole instead of in pieces.
bool ed25519_verify(const public_key &key, std::span<const std::uint8_t, 64> sig,
                    std::span<const std::uint8_t> message) {
  const std::unique_ptr<EVP_PKEY, pkey_deleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  const md_ctx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only
  // exactly 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

// After the key id matched: the signature over `signed_bytes` (the message or its digest),
// then the global signature over the signature and the trusted comment.
result<> verify_signed(const public_key &key, const signature &sig,
                       std::span<const std::uint8_t> signed_bytes) {
  if (!ed25519_verify(key, sig.sig, signed_bytes))
    return std::unexpected(fail(error_kind::bad_signature, "the signature does not match the package"));
  // The global signature covers the 64 signature bytes followed directly by the comment text,
  // without its "trusted comment: " prefix and line end. Any other order or an added separator
  // would make it fail.
  std::vector<std::uint8_t> global(sig.sig.begin(), sig.sig.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (!ed25519_verify(key, sig.global_sig, global))
    return std::unexpected(
        fail(error_kind::bad_trusted_comment, "the signature's trusted comment was altered"));
  return {};
}

// Comparing ids proves nothing about the data; it only lets a signature made with another key be
// reported as wrong_key instead of as a damaged package.
result<> check_key_id(const public_key &key, const signature &sig) {
  if (key.id == sig.id) return {};
  return std::unexpected(
      fail(error_kind::wrong_key, fmt::format("signed with another key (key id {}, expected {})",
                                              key_id_text(sig.id), key_id_text(key.id))));
}

// Incremental BLAKE2b-512. A failure in any step clears m_ok, later updates then do nothing, and
// finish returns nullopt, so callers need to check only the final result. finish ends the digest,
// so one object serves one message.
class blake2b {
public:
  blake2b() : m_ctx(EVP_MD_CTX_new()) {
    m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), EVP_blake2b512(), nullptr) == 1;
  }
  void update(const void *data, std::size_t n) { m_ok = m_ok && EVP_DigestUpdate(m_ctx.get(), data, n) == 1; }
  std::optional<std::array<std::uint8_t, 64>> finish() {
    std::array<std::uint8_t, 64> out{};
    unsigned int n = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), out.data(), &n) != 1 || n != out.size()) return std::nullopt;
    return out;
  }

private:
  md_ctx m_ctx;
  bool m_ok = false;
};

}  // namespace

// Strict decoder: the length must be a non-zero multiple of four, and line breaks or spaces are
// refused. Four characters fill 24 bits of `acc`, which are written as three bytes; padding
// characters count as zero bits and their bytes are cut off at the end.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::unexpected(std::string("not base64: bad length"));
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the last `padding` positions may hold '='. One that stands earlier reaches base64_value
    // and is refused, so "====" fails at its first character.
    const bool pad = i >= text.size() - padding;
    const int v = pad ? 0 : base64_value(text[i]);
    if (v < 0) return std::unexpected(std::string("not base64: unexpected character"));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<char>((acc >> 16) & 0xFF));
      out.push_back(static_cast<char>((acc >> 8) & 0xFF));
      out.push_back(static_cast<char>(acc & 0xFF));
      acc = 0;
    }
  }
  // Bits under the padding must be zero, so each text has one decoding only.
  const auto last = static_cast<unsigned char>(out.back());
  const auto before = static_cast<unsigned char>(out[out.size() - 2]);
  // "QQ==" gives the bytes 41 00 00 and decodes to "A". "QR==" gives 41 10 00, where the middle
  // byte is not zero, so it is refused instead of becoming a second spelling of "A".
  if ((padding == 1 && last != 0) || (padding == 2 && (last != 0 || before != 0)))
    return std::unexpected(std::string("not base64: bad padding"));
  out.resize(out.size() - padding);
  return out;
}

std::string key_id_text(const key_id &id) {
  // minisign reads the eight bytes as a little-endian number.
  std::string out;
  // Runs from the last byte to the first: an id stored as 01 followed by seven zero bytes prints
  // as 0000000000000001. The decrement happens in the condition because an unsigned index can't go
  // below zero.
  for (std::size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
  return out;
}

result<public_key> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix))
    return std::unexpected(fail(error_kind::malformed_key, "the public key is not a minisign key file"));
  auto bytes = decode_base64(lines[1]);
  // The 42 bytes are the two algorithm letters, the 8-byte key id and the 32-byte key. The exact
  // size check is what keeps the two copies below within the buffer.
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed")
    return std::unexpected(fail(error_kind::malformed_key, "the public key's key line is malformed"));
  public_key key;
  std::memcpy(key.id.data(), bytes->data() + 2, key.id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

result<signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Four lines are needed: the untrusted comment, the signature, the trusted comment and the
  // global signature. Lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    return std::unexpected(
        fail(error_kind::malformed_signature, "the signature is not a minisign signature file"));
  auto main = decode_base64(lines[1]);
  // 74 bytes: two algorithm letters, the 8-byte key id and the 64-byte signature.
  if (!main || main->size() != 74)
    return std::unexpected(fail(error_kind::malformed_signature, "the signature line is malformed"));
  signature sig;
  const std::string_view algorithm = std::string_view(*main).substr(0, 2);
  // "ED" marks a signature over the BLAKE2b-512 digest of the message, "Ed" one over the message
  // itself. The verify functions choose their input by this flag.
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::unexpected(
        fail(error_kind::malformed_signature, "the signature's algorithm is not supported"));
  }
  std::memcpy(sig.id.data(), main->data() + 2, sig.id.size());
  std::memcpy(sig.sig.data(), main->data() + 10, sig.sig.size());
  // Kept byte for byte after the prefix, since the global signature is computed over exactly this
  // text.
  sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64)
    return std::unexpected(
        fail(error_kind::malformed_signature, "the signature's global signature is malformed"));
  std::memcpy(sig.global_sig.data(), global->data(), sig.global_sig.size());
  return sig;
}

result<> verify(const public_key &key, const signature &sig, std::span<const std::uint8_t> message) {
  if (auto id = check_key_id(key, sig); !id) return id;
  if (!sig.prehashed) return verify_signed(key, sig, message);
  blake2b digest;
  digest.update(message.data(), message.size());
  const auto hash = digest.finish();
  if (!hash) return std::unexpected(fail(error_kind::unreadable, "cannot compute the package's digest"));
  return verify_signed(key, sig, *hash);
}

// Like verify, but reads the message from a file of at most max_bytes. A prehashed signature needs
// only one buffer of memory, while the other kind needs the whole file, because Ed25519 takes its
// message in one piece.
result<> verify_file(const public_key &key, const signature &sig, const std::filesystem::path &file,
                     std::uint64_t max_bytes) {
  if (auto id = check_key_id(key, sig); !id) return id;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the fstat below
  // then refuses it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(
        fail(error_kind::unreadable, fmt::format("cannot open the package: {}", std::strerror(errno))));
  // Closes the descriptor on every return path below.
  const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *p) {
    ::close(*p);
    delete p;
  });
  struct stat info {};
  // Asks about the open descriptor and not the path, so the answer is about the same file that is
  // read afterwards.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(fail(error_kind::unreadable, "the package is not a regular file"));
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return std::unexpected(fail(error_kind::unreadable, "the package is larger than allowed"));

  blake2b digest;
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> buffer(256 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          fail(error_kind::unreadable, fmt::format("cannot read the package: {}", std::strerror(errno))));
    }
    total += static_cast<std::uint64_t>(n);
    // The size from fstat is only a snapshot. The file may grow while it is read, so the limit is
    // applied again to the bytes that really arrive.
    if (total > max_bytes)
      return std::unexpected(fail(error_kind::unreadable, "the package is larger than allowed"));
    if (sig.prehashed) {
      digest.update(buffer.data(), static_cast<std::size_t>(n));
    } else {
      whole.insert(whole.end(), buffer.begin(), buffer.begin() + n);
    }
  }
  if (!sig.prehashed) return verify_signed(key, sig, whole);
  const auto hash = digest.finish();
  if (!hash) return std::unexpected(fail(error_kind::unreadable, "cannot compute the package's digest"));
  return verify_signed(key, sig, *hash);
}

}  // namespace shell::minisign
