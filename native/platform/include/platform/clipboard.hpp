#pragma once

#include <cstdint>
#include <vector>

#include "platform/error.hpp"

namespace platform {

enum class clipboard_format {
  unicode_text,  // UTF-16 little-endian units ending with a zero unit
};

// The system clipboard as a reader sees it: opened, asked for its formats and data, closed.
// One reader at a time; every call but `sequence_number` needs the clipboard open.
class clipboard {
public:
  virtual ~clipboard() = default;
  // Opens it for reading. Any thread but the main loop's; blocking. unavailable when it is
  // held by another program, there is no display or the owner does not answer in time.
  [[nodiscard]] virtual result<> open() = 0;
  // Any thread; closing a clipboard that is not open does nothing.
  virtual void close() = 0;
  // Changes whenever the content changes; 0 when the system cannot tell. Any thread.
  [[nodiscard]] virtual std::uint32_t sequence_number() = 0;
  [[nodiscard]] virtual bool is_format_available(clipboard_format format) = 0;
  // The data block of that format as stored, with its terminating zero unit. not_found when
  // the format is not there; io when the block cannot be had.
  [[nodiscard]] virtual result<std::vector<std::uint8_t>> data(clipboard_format format) = 0;
};

// The desktop's clipboard, read on the main loop of the process's display. Process-wide.
[[nodiscard]] clipboard &system_clipboard();

}  // namespace platform
