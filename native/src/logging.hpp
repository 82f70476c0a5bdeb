#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {
class known_folders;
}

// The process's one log file: tarnel.log in <LOCALAPPDATA>/DoderiZirir/logs, lines of
// "<RFC 3339 UTC time> [LEVEL] <target>: <message>", Info and above, rotated at 5 MiB with
// the three newest rotated files kept. Messages are cleaned of tokens and phone numbers
// before they are written.
namespace app::logging {

enum class level { error, warn, info, debug, trace };

using clock_fn = std::function<std::chrono::system_clock::time_point()>;

// --- Redaction (pure; any thread) ---------------------------------------------------

// Replaces bearer tokens by "Bearer [redacted]", token fields of JSON and of query strings
// by "[redacted]" and Iranian mobile numbers (ASCII or Persian digits) by "[phone]".
// Text that is not valid UTF-8 is first made valid (each bad sequence becomes U+FFFD).
[[nodiscard]] std::string redact_log_text(std::string_view text);

// Persian digits U+06F0..U+06F9 become ASCII "0".."9"; everything else is copied.
[[nodiscard]] std::string normalize_persian_digits(std::string_view text);

// --- Lines --------------------------------------------------------------------------

// RFC 3339 in UTC: 2025-03-01T08:04:05Z, with ".<1-9 digits>" only when the nanosecond
// part is not zero. Empty for a year outside 0000..9999.
[[nodiscard]] std::string format_rfc3339(std::chrono::system_clock::time_point time);

// One whole log line, ending in LF, with the message redacted.
[[nodiscard]] std::string format_log_line(std::chrono::system_clock::time_point time, level lvl,
                                          std::string_view target, std::string_view message);

// --- The file -----------------------------------------------------------------------

struct log_file_options {
  std::filesystem::path folder;
  std::string name = "tarnel";                      // the current file is <name>.log
  std::uint64_t max_file_size = 5'242'880;          // bytes; only a single longer line exceeds it
  std::size_t keep = 3;                             // rotated files kept beside the current one
  std::size_t pending_limit = 1'048'576;            // bytes held back while writes fail
  clock_fn clock = std::chrono::system_clock::now;  // names rotated files
};

// Appends whole lines to <folder>/<name>.log and rotates it. Never reports a failure:
// lines that cannot be written (or arrive before open) are held back, oldest dropped
// first beyond `pending_limit`, and written in front of the next line that succeeds.
// Thread-safe; lines never interleave.
class log_file {
public:
  log_file() = default;
  ~log_file();
  log_file(const log_file &) = delete;
  log_file &operator=(const log_file &) = delete;

  // Creates the folder, opens the current file for appending, rotates it at once when it
  // is full and deletes the oldest rotated files beyond `keep`. Then writes what was held.
  void open(log_file_options options);
  void write(std::string_view line);
  // Bytes held back for the next successful write.
  [[nodiscard]] std::size_t pending_bytes() const;

private:
  bool ensure_open_locked();
  bool rotate_locked();
  void prune_locked(std::size_t keep);
  void flush_locked();

  mutable std::mutex m_mutex;
  log_file_options m_options;
  bool m_configured = false;
  int m_fd = -1;
  std::uint64_t m_size = 0;
  std::deque<std::string> m_pending;
  std::size_t m_pending_bytes = 0;
};

// --- The process's log ----------------------------------------------------------------

// <LOCALAPPDATA>/DoderiZirir/logs; the relative DoderiZirir/logs when the variable is unset.
[[nodiscard]] std::filesystem::path log_folder(platform::known_folders &folders);

// Opens the process's log in log_folder(folders). Call once at start-up, main thread.
void init(platform::known_folders &folders);

// Writes one record when `lvl` is Info or above. Any thread; never fails. Records logged
// before init() are written once it has opened the file.
void log(level lvl, std::string_view target, std::string_view message);

}  // namespace app::logging
