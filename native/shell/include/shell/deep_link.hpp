#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shell {

// The link an argument list carries: only a list of exactly two texts, the program path and
// an absolute URL whose scheme is one of `schemes` (compared without letter case).
[[nodiscard]] std::optional<std::string> deep_link_from_args(std::span<const std::string> args,
                                                             std::span<const std::string> schemes);

}  // namespace shell
