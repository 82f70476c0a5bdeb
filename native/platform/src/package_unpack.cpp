// The update package's unpacker: libarchive reads the archive, and every entry is written
// by our own code relative to one open folder, never through a path text, so that no
// entry (nor a link an earlier entry made) can steer a write outside the folder.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/installer.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

error refused(std::string message) {
  return error{.kind = error_kind::invalid_data, .message = std::move(message), .code = 0};
}

struct fd_guard {
  int fd = -1;
  explicit fd_guard(int f) : fd(f) {}
  fd_guard(const fd_guard &) = delete;
  fd_guard &operator=(const fd_guard &) = delete;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

struct archive_guard {
  struct archive *a = archive_read_new();
  archive_guard(const archive_guard &) = delete;
  archive_guard &operator=(const archive_guard &) = delete;
  archive_guard() = default;
  ~archive_guard() { archive_read_free(a); }
};

// The entry's name as components: "." and empty components dropped. None for an absolute
// name or one with a ".." component.
std::optional<std::vector<std::string>> name_parts(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto slash = name.find('/', start);
    const auto end = slash == std::string_view::npos ? name.size() : slash;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Whether a link at `parts` (its own name last) pointing at `target` stays inside the
// folder when read lexically from the link's own folder.
bool link_stays_inside(const std::vector<std::string> &parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string_view> at(parts.begin(), parts.end() - 1);
  std::size_t start = 0;
  while (start <= target.size()) {
    const auto slash = target.find('/', start);
    const auto end = slash == std::string_view::npos ? target.size() : slash;
    const std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.push_back(part);
    }
    start = end + 1;
  }
  return true;
}

std::string joined(const std::vector<std::string> &parts) {
  std::string out;
  for (const auto &p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Opens (creating as needed) the folder holding the entry, one component at a time and
// never following a link.
result<int> open_parent(int root, const std::vector<std::string> &parts, const std::string &name) {
  int current = ::dup(root);
  if (current < 0) return std::unexpected(from_errno(errno));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (::mkdirat(current, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      const int code = errno;
      ::close(current);
      return std::unexpected(from_errno(code));
    }
    const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int code = errno;
    ::close(current);
    if (next < 0) {
      if (code == ELOOP || code == ENOTDIR)
        return std::unexpected(
            refused(fmt::format("the package's entry {} passes through a link or a file", name)));
      return std::unexpected(from_errno(code));
    }
    current = next;
  }
  return current;
}

result<> write_file(struct archive *a, int parent, const std::string &leaf, mode_t mode,
                    const std::string &name, std::uint64_t &unpacked, std::uint64_t limit) {
  const fd_guard out(
      ::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) {
    if (errno == EEXIST) return std::unexpected(refused(fmt::format("the package names {} twice", name)));
    return std::unexpected(from_errno(errno));
  }
  for (;;) {
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN || offset < 0)
      return std::unexpected(refused(fmt::format("the package's entry {} is damaged: {}", name,
                                                 archive_error_string(a) ? archive_error_string(a) : "?")));
    unpacked += size;
    if (unpacked > limit) return std::unexpected(refused("the package unpacks to more than allowed"));
    const auto *bytes = static_cast<const char *>(block);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(out.fd, bytes + done, size - done, static_cast<off_t>(offset) + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(from_errno(errno));
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // Owner read and write always; never set-id bits, group or other write.
  if (::fchmod(out.fd, (mode & 0755) | 0600) != 0) return std::unexpected(from_errno(errno));
  if (::fsync(out.fd) != 0) return std::unexpected(from_errno(errno));
  return {};
}

}  // namespace

result<> unpack_package(const fs::path &archive, const fs::path &into, unpack_limits limits) {
  const fd_guard root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) return std::unexpected(from_errno(errno));
  // A FIFO or device where the package belongs would block or mislead the reader.
  struct stat info {};
  if (::stat(archive.c_str(), &info) != 0) return std::unexpected(from_errno(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(refused("the package is not a regular file"));

  archive_guard reader;
  if (reader.a == nullptr)
    return std::unexpected(error{.kind = error_kind::io, .message = "out of memory", .code = 0});
  archive_read_support_filter_gzip(reader.a);
  archive_read_support_format_tar(reader.a);
  if (archive_read_open_filename(reader.a, archive.c_str(), 64 * 1024) != ARCHIVE_OK) {
    const int code = archive_errno(reader.a);
    if (code == ENOENT || code == EACCES) return std::unexpected(from_errno(code));
    return std::unexpected(
        refused(fmt::format("the package is not a gzip-compressed tar archive: {}",
                            archive_error_string(reader.a) ? archive_error_string(reader.a) : "?")));
  }

  std::vector<std::vector<std::string>> links;
  std::uint64_t entries = 0, unpacked = 0;
  for (;;) {
    struct archive_entry *entry = nullptr;
    const int r = archive_read_next_header(reader.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN)
      return std::unexpected(
          refused(fmt::format("the package is not a readable archive: {}",
                              archive_error_string(reader.a) ? archive_error_string(reader.a) : "?")));
    if (++entries > limits.max_entries)
      return std::unexpected(refused("the package holds more entries than allowed"));
    const char *raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    auto parts = name_parts(name);
    if (!parts)
      return std::unexpected(refused(fmt::format("the package's entry {} leaves its folder", name)));
    if (archive_entry_hardlink(entry) != nullptr)
      return std::unexpected(refused(fmt::format("the package's entry {} is a hard link", name)));
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return std::unexpected(
          refused(fmt::format("the package's entry {} is a device, pipe or socket", name)));
    if (parts->empty()) {
      if (type == AE_IFDIR) continue;  // the package's own root, "./"
      return std::unexpected(refused(fmt::format("the package's entry {} has no name", name)));
    }
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0 &&
        unpacked + static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_unpacked_bytes)
      return std::unexpected(refused("the package unpacks to more than allowed"));

    auto parent = open_parent(root.fd, *parts, name);
    if (!parent) return std::unexpected(parent.error());
    const fd_guard folder(*parent);
    const std::string &leaf = parts->back();
    const mode_t mode = archive_entry_perm(entry);
    switch (type) {
      case AE_IFDIR: {
        if (::mkdirat(folder.fd, leaf.c_str(), 0700) != 0) {
          struct stat existing {};
          if (errno != EEXIST || ::fstatat(folder.fd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
              !S_ISDIR(existing.st_mode))
            return std::unexpected(refused(fmt::format("the package names {} twice", name)));
        }
        if (::fchmodat(folder.fd, leaf.c_str(), (mode & 0755) | 0700, 0) != 0)
          return std::unexpected(from_errno(errno));
        break;
      }
      case AE_IFLNK: {
        const char *target = archive_entry_symlink(entry);
        if (target == nullptr || !link_stays_inside(*parts, target))
          return std::unexpected(
              refused(fmt::format("the package's link {} leads outside its folder", name)));
        if (::symlinkat(target, folder.fd, leaf.c_str()) != 0) {
          if (errno == EEXIST)
            return std::unexpected(refused(fmt::format("the package names {} twice", name)));
          return std::unexpected(from_errno(errno));
        }
        links.push_back(*parts);
        break;
      }
      default: {
        auto written = write_file(reader.a, folder.fd, leaf, mode, name, unpacked, limits.max_unpacked_bytes);
        if (!written) return written;
        break;
      }
    }
  }

  // Read alone each link stays inside, but a chain (a link to "." and another through it
  // to "..") can still lead out: resolve each one as the system will.
  std::error_code ec;
  const fs::path base = fs::canonical(into, ec);
  if (ec) return std::unexpected(from_errno(ec.value()));
  for (const auto &parts : links) {
    fs::path at = into;
    for (const auto &p : parts) at /= p;
    const fs::path resolved = fs::weakly_canonical(at, ec);
    const auto rel = resolved.lexically_relative(base);
    if (ec || rel.empty() || *rel.begin() == "..")
      return std::unexpected(
          refused(fmt::format("the package's link {} leads outside its folder", joined(parts))));
  }
  return {};
}

}  // namespace platform
