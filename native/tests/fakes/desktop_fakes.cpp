#include "fakes/desktop_fakes.hpp"

namespace fakes {

void clipboard::set_text(const std::u16string &text) {
  std::vector<std::uint8_t> block;
  for (const char16_t u : text) {
    block.push_back(static_cast<std::uint8_t>(u & 0xFF));
    block.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  block.push_back(0);
  block.push_back(0);
  unicode_block = std::move(block);
  if (sequence != 0) ++sequence;
}

platform::result<> clipboard::open() {
  if (held_by_other)
    return std::unexpected(
        platform::error{.kind = platform::error_kind::access_denied, .message = "Access is denied."});
  ++opens;
  is_open = true;
  return {};
}

void clipboard::close() {
  if (is_open) ++closes;
  is_open = false;
}

platform::result<std::vector<std::uint8_t>> clipboard::data(platform::clipboard_format) {
  if (!is_open || data_fails || !unicode_block)
    return std::unexpected(platform::error{.kind = platform::error_kind::io, .message = "no data"});
  return *unicode_block;
}

}  // namespace fakes
