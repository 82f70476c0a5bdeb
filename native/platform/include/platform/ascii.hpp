#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Byte-wise ASCII helpers for protocol text (addresses, header names and values), where the
// locale must not change the answer. Other bytes pass through unchanged.
namespace platform::ascii {

[[nodiscard]] constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto &c : out) c = lower(c);
  return out;
}

[[nodiscard]] inline std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (auto &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// HTTP's white space around a header value: spaces and tabs only. A vertical tab or form feed
// is none of it; it stays in the value, where the visible-ASCII rule refuses it.
[[nodiscard]] constexpr bool is_http_space(char c) {
  return c == ' ' || c == '\t';
}

[[nodiscard]] constexpr std::string_view trim_http_space(std::string_view text) {
  while (!text.empty() && is_http_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_http_space(text.back())) text.remove_suffix(1);
  return text;
}

// Every byte visible ASCII or a tab.
[[nodiscard]] inline bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7E) || b == '\t';
  });
}

}  // namespace platform::ascii
