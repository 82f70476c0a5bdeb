/*
 * Wraps POSIX descriptors in move-only owners for positioned reads and sequential writes, and puts
 * a buffer that keeps writes aligned on top of the writing one. Each open goes through one helper,
 * and failures come back as results built from errno. A descriptor of -1 marks an object that owns
 * nothing, which is how moves, closes and destructors avoid closing twice. The buffered writer
 * tracks the file offset itself, so nothing else may move the file's position while it holds the
 * file.
 */
#include "offline/crypto/file_io.hpp"

#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace app::offline {
namespace {

// Call this straight after the failed system call: any call in between may overwrite errno.
platform::error last_error() {
  return platform::from_errno(errno);
}

void close_quietly(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Every track file is opened through the platform's regular-file open: a FIFO or device
// in "tracks" must not block the media protocol, which holds its cache lock meanwhile.
platform::result<int> open_fd(const std::filesystem::path &path, int flags, unsigned mode = 0) {
  return platform::open_regular_file(path, flags, mode);
}

}  // namespace

// read_only_file

read_only_file::read_only_file(read_only_file &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

read_only_file &read_only_file::operator=(read_only_file &&other) noexcept {
  // Without this test a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    close_quietly(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

read_only_file::~read_only_file() {
  close_quietly(m_fd);
}

platform::result<read_only_file> read_only_file::open(const std::filesystem::path &path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return read_only_file(*fd);
}

platform::result<std::uint64_t> read_only_file::size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

platform::result<std::size_t> read_only_file::read_at(std::uint64_t offset, std::span<std::uint8_t> first,
                                                      std::span<std::uint8_t> second) const {
  std::size_t done = 0;
  const std::size_t wanted = first.size() + second.size();
  // Each pass rebuilds the parts from `done`, so a short read resumes mid-span. With spans of 16
  // and 100 bytes and a first read of 40, the next pass asks for 76 bytes at `second` + 24, file
  // offset + 40.
  while (done < wanted) {
    iovec parts[2];
    int count = 0;
    if (done < first.size()) {
      parts[count++] = {first.data() + done, first.size() - done};
      if (!second.empty()) parts[count++] = {second.data(), second.size()};
    } else {
      const std::size_t in_second = done - first.size();
      parts[count++] = {second.data() + in_second, second.size() - in_second};
    }
    const ssize_t n = ::preadv(m_fd, parts, count, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // End of file is a success with a short count, so callers must compare the count with what
    // they asked for.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// writable_file

writable_file::writable_file(writable_file &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

writable_file &writable_file::operator=(writable_file &&other) noexcept {
  if (this != &other) {
    close_quietly(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

writable_file::~writable_file() {
  close_quietly(m_fd);
}

platform::result<writable_file> writable_file::create(const std::filesystem::path &path) {
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(fd.error());
  return writable_file(*fd);
}

platform::result<writable_file> writable_file::open_existing(const std::filesystem::path &path) {
  auto fd = open_fd(path, O_WRONLY);
  if (!fd) return std::unexpected(fd.error());
  return writable_file(*fd);
}

platform::result<> writable_file::write_all(std::span<const std::uint8_t> first,
                                            std::span<const std::uint8_t> second) {
  while (!first.empty() || !second.empty()) {
    iovec parts[2];
    int count = 0;
    // iovec has no const form; writev only reads through these pointers.
    if (!first.empty()) parts[count++] = {const_cast<std::uint8_t *>(first.data()), first.size()};
    if (!second.empty()) parts[count++] = {const_cast<std::uint8_t *>(second.data()), second.size()};
    const ssize_t n = ::writev(m_fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    auto done = static_cast<std::size_t>(n);
    // A partial write uses up `first` before `second`: with 100 and 50 bytes left and 120 written,
    // `first` becomes empty and `second` drops 20.
    const std::size_t from_first = std::min(done, first.size());
    first = first.subspan(from_first);
    second = second.subspan(done - from_first);
  }
  return {};
}

platform::result<std::uint64_t> writable_file::position() const {
  // Moving by zero only reports the offset; it fails on a pipe, which has none.
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  if (at < 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(at);
}

platform::result<> writable_file::set_length(std::uint64_t length) {
  // After a cut the position can lie past the new end, and a write there would leave a gap of
  // zeros; call `seek_to_end` before appending.
  while (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

platform::result<> writable_file::seek_to_end() {
  if (::lseek(m_fd, 0, SEEK_END) < 0) return std::unexpected(last_error());
  return {};
}

// Covers only bytes already handed to the system; what a `buffered_file_writer` still holds must
// be flushed first.
platform::result<> writable_file::sync() {
  while (::fsync(m_fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

platform::result<> writable_file::close() {
  // Given up before the close, so the destructor cannot close a number the system may have reused.
  // A second call finds -1 and succeeds.
  const int fd = std::exchange(m_fd, -1);
  // Linux releases the descriptor even when close fails (EINTR included): never retry.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

// buffered_file_writer

buffered_file_writer::buffered_file_writer(writable_file file)
    : m_file(std::move(file)), m_buffer(new std::uint8_t[capacity]) {
  // Only the alignment of later writes depends on this; a file without a position (a
  // pipe) is written the same, unaligned.
  m_position = m_file.position().value_or(0);
}

buffered_file_writer &buffered_file_writer::operator=(buffered_file_writer &&other) noexcept {
  if (this != &other) {
    (void)flush();
    m_file = std::move(other.m_file);
    m_buffer = std::move(other.m_buffer);
    m_used = std::exchange(other.m_used, 0);
    m_position = other.m_position;
  }
  return *this;
}

buffered_file_writer::~buffered_file_writer() {
  (void)flush();
}

platform::result<> buffered_file_writer::write(std::span<const std::uint8_t> bytes) {
  // The buffer ends where the next multiple of `capacity` begins in the file.
  const std::size_t room = capacity - static_cast<std::size_t>(m_position % capacity) - m_used;
  // Strictly less: a write that exactly fills the room goes out at once, so the buffer never stays
  // full.
  if (bytes.size() < room) {
    std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
    return {};
  }
  const std::uint64_t end = m_position + m_used + bytes.size();
  // The bytes past the last boundary. At position 100 with 50 buffered, 10000 new bytes end at
  // 10150: 1958 are kept, and 8042 go out behind the 50, ending at 8192.
  const auto keep = static_cast<std::size_t>(end % capacity);  // < capacity, <= bytes.size()
  const std::span<const std::uint8_t> now = bytes.first(bytes.size() - keep);
  // Cleared before the write, so after a failure the destructor does not send the same bytes
  // again.
  const std::size_t used = std::exchange(m_used, 0);
  if (auto r = m_file.write_all({m_buffer.get(), used}, now); !r) return r;
  m_position = end - keep;
  // Only now may the buffer be overwritten, as the write above was still reading from it.
  std::memcpy(m_buffer.get(), bytes.data() + now.size(), keep);
  m_used = keep;
  return {};
}

platform::result<> buffered_file_writer::flush() {
  // The defaulted move constructor leaves `m_used` as it was in the source, whose file and buffer
  // are gone; the open check stops its destructor from writing.
  if (m_used == 0 || !m_file.is_open()) return {};
  const std::size_t used = std::exchange(m_used, 0);
  // A flush may end off a boundary; the next `write` then has less room, 8092 bytes after flushing
  // 100 from offset 0.
  m_position += used;
  return m_file.write_all({m_buffer.get(), used});
}

platform::result<writable_file> buffered_file_writer::into_file() {
  if (auto r = flush(); !r) return std::unexpected(r.error());
  // The member is left without a descriptor, so the writer's destructor neither writes nor closes.
  return std::move(m_file);
}

}  // namespace app::offline
