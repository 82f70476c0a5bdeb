#pragma once
// The tracks the crash and full-disk tests download: shared by the tests and their driver.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support.hpp"

namespace test {

inline constexpr std::array<std::uint8_t, 32> corpus_key{0xc0, 0xff, 0xee, 1, 2, 3};
inline constexpr const char *corpus_host = "media.alpha.test";

// The source bytes of track number `k` ("t<k>").
inline std::vector<std::uint8_t> corpus_track(std::size_t k, std::size_t size) {
  return pattern_bytes(size, 1000 + k);
}

}  // namespace test
