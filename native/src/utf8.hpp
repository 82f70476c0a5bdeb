#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 helpers shared by the log, the state files, the device identity and the tokens.
namespace app::utf8 {

[[nodiscard]] bool valid(std::string_view text);
// Each invalid sequence becomes U+FFFD.
[[nodiscard]] std::string lossy(std::string_view text);
// UTF-16 code units the (valid) text needs; characters beyond U+FFFF count two.
[[nodiscard]] std::size_t utf16_length(std::string_view text);
// The (valid) text as UTF-16 little-endian bytes.
[[nodiscard]] std::string to_utf16le(std::string_view text);
// UTF-16 little-endian bytes as UTF-8; none for an odd count or an unpaired surrogate.
[[nodiscard]] std::optional<std::string> from_utf16le(std::string_view bytes);
// Removes Unicode White_Space at both ends of valid text.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// Whether the text begins with U+FEFF (the UTF-8 bytes EF BB BF). The JSON library
// skips such a mark before a value, but the stored JSON texts allow only white space
// around theirs, so their readers refuse it first.
[[nodiscard]] bool starts_with_byte_order_mark(std::string_view text) noexcept;

}  // namespace app::utf8
