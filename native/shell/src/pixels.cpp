#include "shell/pixels.hpp"

#include <algorithm>
#include <cmath>

namespace shell {

namespace {
std::optional<int> clamped(double value, double lo, double hi) {
  if (!std::isfinite(value)) return std::nullopt;
  // Clamped while still a double, so the conversion below is always in range.
  return static_cast<int>(std::lround(std::clamp(value, lo, hi)));
}
}  // namespace

std::optional<int> window_extent(double value) {
  return clamped(value, 1, max_window_extent);
}

std::optional<int> window_coordinate(double value) {
  return clamped(value, -max_window_extent, max_window_extent);
}

}  // namespace shell
