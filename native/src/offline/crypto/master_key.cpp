#include "offline/crypto/master_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <openssl/crypto.h>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace app::offline {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int code) {
  return platform::os_error_text(platform::from_errno(code));
}

master_key_error unreadable(std::string message) {
  return {.kind = master_key_error_kind::unreadable, .message = std::move(message)};
}

// Wipes a buffer that held the plain key when it goes out of scope.
struct wipe_on_exit {
  void *data;
  std::size_t size;
  ~wipe_on_exit() { OPENSSL_cleanse(data, size); }
};

class file_descriptor {
public:
  explicit file_descriptor(int fd) : m_fd(fd) {}
  file_descriptor(const file_descriptor &) = delete;
  file_descriptor &operator=(const file_descriptor &) = delete;
  ~file_descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  [[nodiscard]] int get() const { return m_fd; }
  // Closes now and reports the failure of close itself (a late write error shows here).
  [[nodiscard]] int close() {
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
  }

private:
  int m_fd;
};

// Creates or truncates `path` (owner-only), writes every byte and flushes it to the disk.
std::expected<void, int> write_flushed(const fs::path &path, std::span<const std::uint8_t> bytes) {
  file_descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(errno);
  if (fd.close() != 0) return std::unexpected(errno);
  return {};
}

// Makes a rename in `folder` survive a power cut. Best effort: by now the new file is in
// place, and failing here would make the caller keep a key that no longer matches it.
void flush_folder(const fs::path &folder) {
  file_descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

// Draws, seals and stores a new key: the sealed blob goes to "master.tmp" in full, is
// flushed, and only then renamed over `path`. Whatever was at `path` stays whole until
// the rename, and a failed attempt leaves at most the temporary file behind.
master_key_result<master_key> create_master_key(const fs::path &path, platform::data_protection &protection,
                                                platform::random_source &random) {
  master_key key{};
  random.fill(key);
  auto sealed = protection.protect(key);
  if (!sealed) {
    OPENSSL_cleanse(key.data(), key.size());
    return std::unexpected(unreadable(protection_failure_text(sealed.error())));
  }
  auto fail = [&key](std::string message) -> master_key_result<master_key> {
    OPENSSL_cleanse(key.data(), key.size());
    return std::unexpected(unreadable(std::move(message)));
  };
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(errno_text(ec.value()));
  }
  fs::path temporary = path;
  temporary.replace_extension("tmp");
  if (auto written = write_flushed(temporary, *sealed); !written) return fail(errno_text(written.error()));
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno_text(errno));
  flush_folder(folder);
  return key;
}

}  // namespace

std::string display(const master_key_error &error) {
  switch (error.kind) {
    case master_key_error_kind::unreadable:
      return fmt::format("master key unreadable: {}", error.message);
    case master_key_error_kind::unusable:
      return fmt::format("master key unusable: {}", error.message);
    case master_key_error_kind::unavailable:
      return fmt::format("master key unavailable for now: {}", error.message);
  }
  return error.message;
}

master_key_error_kind classify_protection_code(std::uint32_t code) noexcept {
  if (code < 0x10000) code |= 0x80070000;
  switch (code) {
    case 0x80090005:  // NTE_BAD_DATA
    case 0x8009200D:  // CRYPT_E_BAD_MSG
    case 0x8009000B:  // NTE_BAD_KEY_STATE
    case 0x8007000D:  // ERROR_INVALID_DATA
    case 0x80070057:  // E_INVALIDARG
      return master_key_error_kind::unusable;
    default:
      return master_key_error_kind::unavailable;
  }
}

std::string protection_failure_text(const platform::protection_failure &failure) {
  std::string_view text = failure.message;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '\v' || text.back() == '\f')) {
    text.remove_suffix(1);
  }
  return fmt::format("{} (0x{:08x})", text, failure.code);
}

master_key_result<master_key> load_or_create_master_key(const fs::path &path,
                                                        platform::data_protection &protection,
                                                        platform::random_source &random) {
  auto blob = platform::read_whole_file(path);
  if (!blob) {
    if (blob.error().code == ENOENT) return create_master_key(path, protection, random);
    return std::unexpected(unreadable(platform::os_error_text(blob.error())));
  }
  if (blob->empty()) {
    return std::unexpected(
        master_key_error{.kind = master_key_error_kind::unusable, .message = "master key file is empty"});
  }
  auto plain =
      protection.unprotect(std::span(reinterpret_cast<const std::uint8_t *>(blob->data()), blob->size()));
  if (!plain) {
    return std::unexpected(master_key_error{.kind = classify_protection_code(plain.error().code),
                                            .message = protection_failure_text(plain.error())});
  }
  const wipe_on_exit wipe{plain->data(), plain->size()};
  master_key key{};
  if (plain->size() != key.size()) {
    return std::unexpected(master_key_error{.kind = master_key_error_kind::unusable,
                                            .message = "master key has the wrong size"});
  }
  std::copy(plain->begin(), plain->end(), key.begin());
  return key;
}

master_key_result<master_key> replace_master_key(const fs::path &path, platform::data_protection &protection,
                                                 platform::random_source &random) {
  return create_master_key(path, protection, random);
}

std::expected<void, std::string> remove_file_if_present(const fs::path &path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(errno_text(errno));
}

std::expected<void, std::string> clear_for_fresh_start(const fs::path &account_folder) {
  for (const char *name : {"tracks", "images"}) {
    std::error_code ec;
    fs::directory_iterator it(account_folder / name, ec);
    if (ec) continue;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // unlink refuses folders, so subfolders stay; a symbolic link goes, not its target.
      (void)::unlink(it->path().c_str());
    }
  }
  for (const char *name : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm"}) {
    (void)::unlink((account_folder / name).c_str());
  }
  return remove_file_if_present(account_folder / "master.key");
}

}  // namespace app::offline
