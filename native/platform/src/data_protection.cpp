#include "platform/data_protection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/files.hpp"
#include "platform/random.hpp"

namespace platform {
namespace {

constexpr std::array<std::uint8_t, 4> blob_magic = {'D', 'P', 'B', '1'};
constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::size_t overhead = blob_magic.size() + nonce_size + tag_size;

protection_failure failure(std::uint32_t code, std::string message) {
  return protection_failure{.message = std::move(message), .code = code};
}

protection_failure from_errno_failure(const char *what, int err) {
  const std::uint32_t code =
      (err == ENOSPC || err == EDQUOT) ? protection_code::disk_full : protection_code::access_denied;
  return failure(code, std::string(what) + ": " + std::strerror(err));
}

std::string default_key_path() {
  std::filesystem::path base;
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char *home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = "/nonexistent";
  }
  return (base / "doderi-zirir" / "user-protection.key").string();
}

// Reads the key file, refusing one that is not ours alone.
std::expected<std::array<std::uint8_t, key_size>, protection_failure> read_key(const std::string &path) {
  const auto opened = open_regular_file(path, O_RDONLY | O_NOFOLLOW);
  if (!opened) {
    if (opened.error().code == 0 || opened.error().code == EISDIR)
      return std::unexpected(
          failure(protection_code::access_denied, "the user's protection key is not private to the user"));
    return std::unexpected(from_errno_failure("cannot open the user's protection key", opened.error().code));
  }
  const int fd = *opened;
  struct stat st {};
  std::array<std::uint8_t, key_size> key{};
  std::optional<protection_failure> error;
  if (::fstat(fd, &st) != 0) {
    error = from_errno_failure("cannot inspect the user's protection key", errno);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error = failure(protection_code::access_denied, "the user's protection key is not private to the user");
  } else if (st.st_size != static_cast<off_t>(key_size) ||
             ::read(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    error = failure(protection_code::access_denied, "the user's protection key is damaged");
  }
  ::close(fd);
  if (error) {
    OPENSSL_cleanse(key.data(), key.size());
    return std::unexpected(*error);
  }
  return key;
}

// Creates the key file atomically: written under a temporary name, flushed, then linked
// into place so that two processes starting at once agree on one key.
std::expected<void, protection_failure> create_key(const std::string &path) {
  const std::filesystem::path target(path);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec)
    return std::unexpected(
        failure(protection_code::access_denied, "cannot create " + target.parent_path().string()));
  ::chmod(target.parent_path().c_str(), 0700);

  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(from_errno_failure("cannot create the user's protection key", errno));
  std::array<std::uint8_t, key_size> key{};
  system_random().fill(key);
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                       ::fsync(fd) == 0;
  const int write_errno = errno;
  OPENSSL_cleanse(key.data(), key.size());
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(from_errno_failure("cannot write the user's protection key", write_errno));
  }
  // link() fails with EEXIST when another process won the race; its key stands.
  const int linked = ::link(temp.c_str(), path.c_str());
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && link_errno != EEXIST) {
    return std::unexpected(from_errno_failure("cannot store the user's protection key", link_errno));
  }
  return {};
}

struct cipher_ctx {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  ~cipher_ctx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

struct file_data_protection::impl {
  explicit impl(std::string key_path) : path(std::move(key_path)) {}

  std::string path;
  std::mutex mutex;
  std::optional<std::array<std::uint8_t, key_size>> key;

  ~impl() {
    if (key) OPENSSL_cleanse(key->data(), key->size());
  }

  // The user's key, created on first use. Called with `mutex` held.
  std::expected<const std::array<std::uint8_t, key_size> *, protection_failure> user_key(bool may_create) {
    if (key) return &*key;
    auto loaded = read_key(path);
    if (!loaded && may_create && !std::filesystem::exists(path)) {
      if (auto created = create_key(path); !created) return std::unexpected(created.error());
      loaded = read_key(path);
    }
    if (!loaded) return std::unexpected(loaded.error());
    key = *loaded;
    OPENSSL_cleanse(loaded->data(), loaded->size());
    return &*key;
  }
};

file_data_protection::file_data_protection(std::string key_path)
    : m_impl(std::make_unique<impl>(std::move(key_path))) {}

file_data_protection::~file_data_protection() = default;

std::expected<std::vector<std::uint8_t>, protection_failure> file_data_protection::protect(
    std::span<const std::uint8_t> plain) {
  std::lock_guard lock(m_impl->mutex);
  auto key = m_impl->user_key(true);
  if (!key) return std::unexpected(key.error());

  std::vector<std::uint8_t> blob(overhead + plain.size());
  std::copy(blob_magic.begin(), blob_magic.end(), blob.begin());
  std::uint8_t *nonce = blob.data() + blob_magic.size();
  system_random().fill(std::span(nonce, nonce_size));
  std::uint8_t *out = nonce + nonce_size;

  cipher_ctx c;
  int len = 0;
  const bool ok = c.ctx != nullptr &&
                  EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, (*key)->data(), nonce) == 1 &&
                  EVP_EncryptUpdate(c.ctx, nullptr, &len, blob_magic.data(), blob_magic.size()) == 1 &&
                  EVP_EncryptUpdate(c.ctx, out, &len, plain.data(), static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(c.ctx, out + len, &len) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tag_size, out + plain.size()) == 1;
  if (!ok) return std::unexpected(failure(protection_code::internal, "the cipher failed"));
  return blob;
}

std::expected<std::vector<std::uint8_t>, protection_failure> file_data_protection::unprotect(
    std::span<const std::uint8_t> blob) {
  if (blob.size() < overhead || !std::equal(blob_magic.begin(), blob_magic.end(), blob.begin())) {
    return std::unexpected(failure(protection_code::invalid_data, "the data is not a protected blob"));
  }
  std::lock_guard lock(m_impl->mutex);
  auto key = m_impl->user_key(false);
  if (!key) return std::unexpected(key.error());

  const std::uint8_t *nonce = blob.data() + blob_magic.size();
  const std::uint8_t *sealed = nonce + nonce_size;
  const std::size_t n = blob.size() - overhead;
  std::vector<std::uint8_t> plain(n);
  std::array<std::uint8_t, tag_size> tag{};
  std::copy(sealed + n, sealed + n + tag_size, tag.begin());

  cipher_ctx c;
  int len = 0;
  const bool ok = c.ctx != nullptr &&
                  EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, (*key)->data(), nonce) == 1 &&
                  EVP_DecryptUpdate(c.ctx, nullptr, &len, blob_magic.data(), blob_magic.size()) == 1 &&
                  EVP_DecryptUpdate(c.ctx, plain.data(), &len, sealed, static_cast<int>(n)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(c.ctx, plain.data() + len, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::unexpected(
        failure(protection_code::bad_data, "the data does not open under this user's key"));
  }
  return plain;
}

data_protection &system_data_protection() {
  static file_data_protection instance(default_key_path());
  return instance;
}

}  // namespace platform
