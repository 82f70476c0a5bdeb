/*
 * Produces what an update check reads: public-key and signature text in minisign's layout, and tar
 * packages written from a list of entries. A key pair is generated when the key object is built
 * and stays behind m_impl; the text methods join its raw output with the key id and encode it line
 * by line. The failures that are checked surface as std::runtime_error.
 */
#include "fakes/update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <stdexcept>

namespace test {

// Each started group of three bytes takes four characters, and EVP_EncodeBlock adds a terminating
// NUL that needs room too. Ten bytes give 4 * 4 + 1 = 17, and the resize to the returned 16 drops
// the NUL.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                      reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {

std::string as_text(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

std::array<std::uint8_t, 64> blake2b512(std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 64> out{};
  unsigned int n = 0;
  if (EVP_Digest(message.data(), message.size(), out.data(), &n, EVP_blake2b512(), nullptr) != 1 || n != 64)
    throw std::runtime_error("BLAKE2b-512 failed");
  return out;
}

}  // namespace

// Keeps OpenSSL types out of the header. The destructor also runs when key generation throws,
// because m_impl is already built by then.
struct minisign_key::impl {
  EVP_PKEY *key = nullptr;
  ~impl() { EVP_PKEY_free(key); }
};

// The key pair is random while the default id is fixed, so two keys built without an id share it
// and still reject each other's signatures.
minisign_key::minisign_key(std::array<std::uint8_t, 8> id) : m_impl(std::make_unique<impl>()), m_id(id) {
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &m_impl->key) != 1)
    throw std::runtime_error("Ed25519 key generation failed");
  EVP_PKEY_CTX_free(ctx);
}

// Defined here because unique_ptr needs the complete impl to delete it.
minisign_key::~minisign_key() = default;

std::string minisign_key::public_key_file() const {
  std::array<std::uint8_t, 32> raw{};
  std::size_t n = raw.size();
  EVP_PKEY_get_raw_public_key(m_impl->key, raw.data(), &n);
  // 2 + 8 + 32 = 42 bytes, which become 56 base64 characters.
  std::string line = "Ed" + as_text(m_id) + as_text(raw);
  return "untrusted comment: minisign public key\n" + base64(line) + "\n";
}

std::array<std::uint8_t, 64> minisign_key::raw_sign(std::span<const std::uint8_t> message) const {
  std::array<std::uint8_t, 64> sig{};
  std::size_t n = sig.size();
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  // The digest argument has to be null: Ed25519 hashes internally and is signed in one step.
  if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_impl->key) != 1 ||
      EVP_DigestSign(ctx, sig.data(), &n, message.data(), message.size()) != 1)
    throw std::runtime_error("Ed25519 signing failed");
  EVP_MD_CTX_free(ctx);
  return sig;
}

std::string minisign_key::sign(std::span<const std::uint8_t> message, bool prehashed,
                               const std::string &trusted_comment,
                               const std::array<std::uint8_t, 8> *id) const {
  // In the prehashed form the 64-byte digest is signed in place of the message. The zero array
  // only fills the unused branch.
  const auto digest = prehashed ? blake2b512(message) : std::array<std::uint8_t, 64>{};
  const auto sig = prehashed ? raw_sign(digest) : raw_sign(message);
  // 2 + 8 + 64 = 74 bytes, or 100 base64 characters. Another id changes only this label; the
  // signature still comes from this key, which gives a file whose id and key disagree.
  const std::string line =
      std::string(prehashed ? "ED" : "Ed") + as_text(id != nullptr ? *id : m_id) + as_text(sig);
  // The second signature covers the raw first signature followed by the comment without its line
  // prefix, so neither can be exchanged alone. It is never prehashed.
  std::string global_message = as_text(sig) + trusted_comment;
  const auto global = raw_sign(
      std::span(reinterpret_cast<const std::uint8_t *>(global_message.data()), global_message.size()));
  return "untrusted comment: signature from minisign secret key\n" + base64(line) +
         "\ntrusted comment: " + trusted_comment + "\n" + base64(as_text(global)) + "\n";
}

std::string minisign_key::sign(std::string_view message, bool prehashed) const {
  return sign(std::span(reinterpret_cast<const std::uint8_t *>(message.data()), message.size()), prehashed);
}

void write_package(const std::filesystem::path &archive, const std::vector<package_entry> &entries) {
  struct archive *a = archive_write_new();
  archive_write_add_filter_gzip(a);
  // Restricted pax stays with plain ustar headers unless an entry needs more, such as a very long
  // name.
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, archive.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto &e : entries) {
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.type) {
      case package_entry::kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header states the size, so it has to be known before any data is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case package_entry::kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case package_entry::kind::link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case package_entry::kind::hard_link:
        // A hard link is marked by its target and carries no content of its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case package_entry::kind::char_device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        // Only a header record is written and no device node is created, so no privileges are
        // needed.
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case package_entry::kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    // Anything but ARCHIVE_OK throws, so a mere warning also stops the fixture.
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (e.type == package_entry::kind::file && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace test
