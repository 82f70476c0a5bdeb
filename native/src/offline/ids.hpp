#pragma once

#include <string_view>

namespace app::offline {

// The id rule for every playlist or track id that reaches the native side (command
// arguments, media paths, cover addresses): 1 to 128 of A-Z, a-z, 0-9, '-' and '_'.
// Ids become file names, so nothing else may pass.
[[nodiscard]] bool valid_id(std::string_view id) noexcept;

}  // namespace app::offline
