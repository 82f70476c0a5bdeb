#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "commands.hpp"
#include "platform/clipboard.hpp"

// The clipboard's text for the pages (a copied share link), cached by the clipboard's
// sequence number so that a focus change does not open the clipboard again and again.
namespace app::clipboard {

// Longest text answered, in UTF-16 units; a longer one answers none.
inline constexpr std::size_t max_units = 2000;

struct read {
  enum class outcome { text, no_text, failed };
  std::uint32_t sequence = 0;  // read after opening
  outcome result = outcome::failed;
  std::string text;  // for `text`
};

// Opens the clipboard, takes its Unicode text (1 to 2000 units; unpaired surrogates become
// U+FFFD), closes it on every path it opened it. Blocking; a pool thread.
[[nodiscard]] read read_clipboard_text(platform::clipboard &board);

// The last read's sequence number and answer; one per process.
class cache {
public:
  // The cached answer while the sequence number is unchanged and not 0, else a fresh read;
  // a failed read answers none and leaves the cache as it was. The lock is held for the
  // whole read, so reads never overlap. Any thread but the main loop's; blocking.
  [[nodiscard]] std::optional<std::string> read_text(platform::clipboard &board);

private:
  std::mutex m_mutex;
  std::uint32_t m_sequence = 0;
  bool m_read = false;  // false: never read
  std::optional<std::string> m_text;
};

// The process's cache over the system clipboard.
[[nodiscard]] std::optional<std::string> read_clipboard_text_cached();

// The body of `clipboard_text`: the text or null, never a failure. Blocking pool.
[[nodiscard]] command_result clipboard_text(const command_call &call);

}  // namespace app::clipboard
