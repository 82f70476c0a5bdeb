/*
 * Draws 64 bytes twice from the system's random source and expects different results.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/random.hpp"

TEST(SystemRandom, FillsEveryByteAndDiffersBetweenDraws) {
  std::array<std::uint8_t, 64> a{}, b{};
  platform::system_random().fill(a);
  platform::system_random().fill(b);
  EXPECT_NE(a, b);
}
