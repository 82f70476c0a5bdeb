/*
 * Picks a deep link out of the program's arguments: the sole argument must look like an absolute
 * URL and use one of the given schemes, compared without regard to case.
 */
#include "shell/deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace shell {

std::optional<std::string> deep_link_from_args(std::span<const std::string> args,
                                               std::span<const std::string> schemes) {
  // Exactly the program name and one argument; with any more, none is taken as a link.
  if (args.size() != 2) return std::nullopt;
  const std::string &text = args[1];
  // An absolute URL: scheme (a letter, then letters, digits, "+", "-", "."), ":", and
  // something after it.
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // Refuses spaces and control characters anywhere in the text, while bytes from 0x80 up pass.
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  std::string scheme = text.substr(0, colon);
  std::ranges::transform(scheme, scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto &allowed : schemes) {
    std::string lower = allowed;
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "MyApp:open" matches the entry "myapp", and the text is returned with its case unchanged.
    // Entries are bare names without the colon.
    if (lower == scheme) return text;
  }
  return std::nullopt;
}

}  // namespace shell
