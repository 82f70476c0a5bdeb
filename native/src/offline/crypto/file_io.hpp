#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/error.hpp"

namespace app::offline {

// A file opened read-only. Other processes may read, write, rename or delete it while it
// is open (the POSIX default; the open file stays readable after a delete). Move-only;
// the descriptor is closed when the object goes. One caller at a time.
class read_only_file {
public:
  read_only_file() = default;
  read_only_file(read_only_file &&other) noexcept;
  read_only_file &operator=(read_only_file &&other) noexcept;
  read_only_file(const read_only_file &) = delete;
  read_only_file &operator=(const read_only_file &) = delete;
  ~read_only_file();

  // Blocking. A missing file is `not_found`, a refused one `access_denied`; anything but
  // a regular file (a FIFO, a device) is refused at once (`platform::open_regular_file`).
  [[nodiscard]] static platform::result<read_only_file> open(const std::filesystem::path &path);

  // The file's current size in bytes.
  [[nodiscard]] platform::result<std::uint64_t> size() const;

  // Reads at `offset` into `first` and then `second` (positioned: no shared cursor), as
  // far as the file goes. Returns the number of bytes read; fewer than asked only at the
  // end of the file.
  [[nodiscard]] platform::result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> first,
                                                      std::span<std::uint8_t> second = {}) const;

private:
  explicit read_only_file(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

// A file opened for writing only. Move-only; closed (errors ignored) when dropped, so
// call `close` where a late write error matters.
class writable_file {
public:
  writable_file() = default;
  writable_file(writable_file &&other) noexcept;
  writable_file &operator=(writable_file &&other) noexcept;
  writable_file(const writable_file &) = delete;
  writable_file &operator=(const writable_file &) = delete;
  ~writable_file();

  // Created if missing (readable by the owner only), truncated if present. Both opens
  // refuse anything but a regular file without waiting, as `read_only_file::open` does.
  [[nodiscard]] static platform::result<writable_file> create(const std::filesystem::path &path);
  // An existing file, neither created nor truncated; the position is its start.
  [[nodiscard]] static platform::result<writable_file> open_existing(const std::filesystem::path &path);
  // Takes ownership of a descriptor opened for writing elsewhere, with no check of what
  // it names (tests write to /dev/full this way).
  [[nodiscard]] static writable_file adopt(int fd) { return writable_file(fd); }

  // Writes every byte of `first` and then `second` at the current position, in as few
  // calls as the system allows. ENOSPC/EDQUOT stay `disk_full`.
  [[nodiscard]] platform::result<> write_all(std::span<const std::uint8_t> first,
                                             std::span<const std::uint8_t> second = {});
  // The current position (where the next write goes).
  [[nodiscard]] platform::result<std::uint64_t> position() const;
  // Cuts (or extends) the file to `length` bytes; the position is left where it was.
  [[nodiscard]] platform::result<> set_length(std::uint64_t length);
  [[nodiscard]] platform::result<> seek_to_end();
  // Waits until the file's data is on the disk.
  [[nodiscard]] platform::result<> sync();
  // Closes the file and reports the error the system gives on close.
  [[nodiscard]] platform::result<> close();

  [[nodiscard]] bool is_open() const { return m_fd >= 0; }

private:
  explicit writable_file(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

// Collects writes in one 8192-byte buffer before they reach the file. A write that does
// not fit goes out at once, together with what is buffered, up to the last file offset
// that is a multiple of 8192; only the rest is copied into the buffer. The system thus
// gets whole, aligned pages (on this kernel, files written so are filled faster and read
// back faster), while large writes are not copied through the buffer.
// Dropping it writes out what it still holds (errors ignored) and closes the file.
class buffered_file_writer {
public:
  static constexpr std::size_t capacity = 8192;

  explicit buffered_file_writer(writable_file file);
  buffered_file_writer(buffered_file_writer &&other) noexcept = default;
  buffered_file_writer &operator=(buffered_file_writer &&other) noexcept;
  buffered_file_writer(const buffered_file_writer &) = delete;
  buffered_file_writer &operator=(const buffered_file_writer &) = delete;
  ~buffered_file_writer();

  // Blocking when the buffer fills. On an error the bytes not yet in the file are lost.
  [[nodiscard]] platform::result<> write(std::span<const std::uint8_t> bytes);
  // Writes out what the buffer holds.
  [[nodiscard]] platform::result<> flush();
  // Writes out what the buffer holds and hands back the file; the writer is left empty.
  [[nodiscard]] platform::result<writable_file> into_file();

private:
  writable_file m_file;
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::size_t m_used = 0;
  std::uint64_t m_position = 0;  // the file offset where the buffered bytes belong
};

}  // namespace app::offline
