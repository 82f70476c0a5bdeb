#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"

namespace fakes {

// A clipboard whose content, sequence number and open failure the test sets; counts opens.
class clipboard final : public platform::clipboard {
public:
  std::uint32_t sequence = 1;
  std::optional<std::vector<std::uint8_t>> unicode_block;  // none: no text format
  bool held_by_other = false;                              // open() fails
  bool data_fails = false;                                 // the format is listed, its data is not had
  int opens = 0;
  int closes = 0;
  bool is_open = false;

  // Sets a text as its UTF-16 block with the terminating zero unit, and changes the sequence.
  void set_text(const std::u16string &text);

  platform::result<> open() override;
  void close() override;
  std::uint32_t sequence_number() override { return sequence; }
  bool is_format_available(platform::clipboard_format) override { return unicode_block.has_value(); }
  platform::result<std::vector<std::uint8_t>> data(platform::clipboard_format) override;
};

}  // namespace fakes
