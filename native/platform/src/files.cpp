/*
 * Opens, reads and replaces files through POSIX calls, reporting a failed call as an error built
 * from errno. Reading goes through open_regular_file, which turns away folders, pipes and devices
 * before any content is read. Replacing first makes the parent folders, then writes a temporary
 * file beside the target and renames it over the target, so a reader sees either the old content
 * or the new.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

namespace platform {

result<int> open_regular_file(const std::filesystem::path &path, int flags, unsigned mode) {
  int fd = -1;
  for (;;) {
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before fstat could
    // refuse it. The mode matters only when the flags ask for creation. On success the caller owns
    // the descriptor.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd >= 0) break;
    if (errno != EINTR) return std::unexpected(from_errno(errno));
  }
  // Callers build the error from errno before refuse runs, so the close in here cannot change the
  // code it reports.
  const auto refuse = [fd](error e) -> result<int> {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(from_errno(errno));
  if (S_ISDIR(st.st_mode)) return refuse(from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return refuse(error{.kind = error_kind::invalid_data, .message = "not a regular file", .code = 0});
  }
  // Regular files ignore O_NONBLOCK today; cleared all the same, so that no later read
  // or write can ever answer EAGAIN.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(from_errno(errno));
  return fd;
}

result<std::string> read_whole_file(const std::filesystem::path &path) {
  const auto opened = open_regular_file(path, O_RDONLY);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return std::unexpected(from_errno(code));
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

result<> create_private_folders(const std::filesystem::path &dir) {
  // Component by component: create_directories would make them with the default mode.
  std::filesystem::path at;
  for (const auto &part : dir) {
    at /= part;
    if (part == at.root_path() || part.empty()) continue;
    // EEXIST is also the answer when a plain file has that name, so the stat after the loop checks
    // that the path really is a folder. Folders already there keep their mode.
    if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return std::unexpected(from_errno(errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(from_errno(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(from_errno(ENOTDIR));
  return {};
}

result<> replace_file(const std::filesystem::path &path, std::string_view data) {
  if (path.has_parent_path()) {
    if (auto made = create_private_folders(path.parent_path()); !made) return made;
  }
  static std::atomic<unsigned long long> counter{0};
  auto temp = path;
  // The process id and the counter keep writers apart: the first write of process 1234 to a.json
  // goes to a.json.1234.0.tmp. Staying in the target's folder keeps both names on one file system,
  // which rename needs.
  temp += fmt::format(".{}.{}.tmp", ::getpid(), counter++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(from_errno(errno));
  std::size_t done = 0;
  int failure = 0;
  while (done < data.size() && failure == 0) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno != EINTR) failure = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename; otherwise a crash could leave the final name on
  // incomplete content.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  ::close(fd);
  if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(from_errno(failure));
  }
  return {};
}

}  // namespace platform
