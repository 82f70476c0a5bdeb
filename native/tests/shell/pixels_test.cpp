/*
 * Checks how page-supplied doubles become window sizes and positions: rounded, then held to
 * 1..32767 for an extent and -32767..32767 for a coordinate, with no value for non-finite input.
 */
#include "shell/pixels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

TEST(Pixels, WindowNumbersAreFiniteRoundedAndClamped) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct {
    const char *name;
    double value;
    std::optional<int> extent, coordinate;
  } const cases[] = {
      // ordinary values
      {"whole", 360, 360, 360},
      {"fraction rounds", 503.5, 504, 504},
      {"negative", -20, 1, -20},
      // boundaries
      {"zero", 0, 1, 0},
      {"largest", 32767, 32767, 32767},
      {"one past the largest", 32768, 32767, 32767},
      // numbers a page can send that no int holds
      {"beyond int", 1e12, 32767, 32767},
      {"far below int", -1e300, 1, -32767},
      {"largest double", std::numeric_limits<double>::max(), 32767, 32767},
      // not finite: no size and no position at all
      {"infinite", inf, std::nullopt, std::nullopt},
      {"minus infinite", -inf, std::nullopt, std::nullopt},
      {"not a number", std::nan(""), std::nullopt, std::nullopt},
  };
  // Converting a double that `int` can't hold is undefined in C++, so 1e12 and -1e300 must be
  // clamped before the conversion, not after it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::window_extent(c.value), c.extent);
    EXPECT_EQ(shell::window_coordinate(c.value), c.coordinate);
  }
}
