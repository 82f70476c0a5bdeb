#pragma once

#include <optional>

namespace shell {

// Window sizes and positions reach the shell as doubles (a page's JSON numbers, the context)
// and GTK takes ints: casting a double that is NaN, infinite or beyond int's range is
// undefined, so every such number passes through one of these first.

// X keeps window geometry in 16-bit fields; GDK's own hints stop at this value.
inline constexpr int max_window_extent = 32767;

// A width or height in logical pixels: rounded and clamped to [1, max_window_extent]; none
// when the value is not finite.
[[nodiscard]] std::optional<int> window_extent(double value);

// A window position in logical pixels: rounded and clamped to
// [-max_window_extent, max_window_extent]; none when the value is not finite.
[[nodiscard]] std::optional<int> window_coordinate(double value);

}  // namespace shell
