// The installer of this machine: each version in a folder of its own under a per-user root,
// and a "current" link replaced in one rename, so that a failed or interrupted install
// leaves the previous version whole and the running program is never written over.
#include "platform/installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "platform/hex.hpp"
#include "platform/random.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view current_link = "current";

bool plain_version(std::string_view version) {
  if (version.empty() || version.size() > 64 || version == "." || version == "..") return false;
  if (version.front() == '.') return false;  // our own work folders start with "."
  for (const char c : version) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '-' || c == '+';
    if (!ok) return false;
  }
  return version != current_link;
}

std::string random_suffix() {
  std::array<std::uint8_t, 8> bytes{};
  system_random().fill(bytes);
  return to_hex(bytes);
}

error from_ec(const std::error_code &ec) {
  return from_errno(ec.value());
}

void sync_folder(const fs::path &folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The version folder under `root` that this process runs from, if any.
std::string running_version(const fs::path &root) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return {};
  const auto rel = exe.lexically_relative(base);
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return {};
  return rel.begin()->string();
}

class folder_installer final : public installer {
public:
  explicit folder_installer(folder_installer_options options) : m_options(std::move(options)) {}

  result<installed_program> install(const fs::path &package, std::string_view version,
                                    install_mode) override {
    const std::lock_guard lock(m_mutex);
    if (!plain_version(version))
      return std::unexpected(error{.kind = error_kind::invalid_data,
                                   .message = fmt::format("the version {} cannot name a folder", version),
                                   .code = 0});
    const fs::path &root = m_options.root;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(from_ec(ec));

    const fs::path staging = root / (".staging-" + random_suffix());
    if (::mkdir(staging.c_str(), 0700) != 0) return std::unexpected(from_errno(errno));
    auto placed = stage(package, staging);
    if (!placed) {
      fs::remove_all(staging, ec);
      return std::unexpected(placed.error());
    }

    const fs::path folder = root / std::string(version);
    if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
      // A folder left by an earlier install of this version: set it aside rather than
      // write into it (the program may even be running from it).
      const fs::path aside = root / (".old-" + random_suffix());
      if (::rename(folder.c_str(), aside.c_str()) != 0) {
        const int code = errno;
        fs::remove_all(staging, ec);
        return std::unexpected(from_errno(code));
      }
    }
    if (::rename(staging.c_str(), folder.c_str()) != 0) {
      const int code = errno;
      fs::remove_all(staging, ec);
      return std::unexpected(from_errno(code));
    }
    const fs::path link = root / (".current-" + random_suffix());
    if (::symlink(std::string(version).c_str(), link.c_str()) != 0 ||
        ::rename(link.c_str(), (root / current_link).c_str()) != 0) {
      const int code = errno;
      ::unlink(link.c_str());
      return std::unexpected(from_errno(code));
    }
    sync_folder(root);
    prune(std::string(version));
    return installed_program{.folder = folder, .program = folder / m_options.program};
  }

private:
  result<> stage(const fs::path &package, const fs::path &staging) {
    auto unpacked = unpack_package(
        package, staging,
        {.max_entries = m_options.max_entries, .max_unpacked_bytes = m_options.max_unpacked_bytes});
    if (!unpacked) return unpacked;
    struct stat info {};
    const fs::path program = staging / m_options.program;
    if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
      return std::unexpected(error{
          .kind = error_kind::invalid_data,
          .message = fmt::format("the package holds no program {} that can be started", m_options.program),
          .code = 0});
    if (::chmod(staging.c_str(), 0755) != 0) return std::unexpected(from_errno(errno));
    return {};
  }

  // Removes every version but the new one and the one running now, and what failed
  // installs left. Best effort: a folder that cannot be removed now goes next time.
  void prune(const std::string &keep) {
    const std::string running = running_version(m_options.root);
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(m_options.root, ec)) {
      const std::string name = entry.path().filename().string();
      if (name == keep || name == running || name == current_link) continue;
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }

  folder_installer_options m_options;
  std::mutex m_mutex;
};

}  // namespace

std::shared_ptr<installer> make_folder_installer(folder_installer_options options) {
  return std::make_shared<folder_installer>(std::move(options));
}

}  // namespace platform
