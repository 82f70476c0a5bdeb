/*
 * Seals bytes as a marker followed by each byte XORed with 0x5a, and opens a blob by checking the
 * marker and applying the same XOR again. An injected failure is used up before the input is
 * looked at, and the call still counts.
 */
#include "fakes/data_protection_fake.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace test {
namespace {
constexpr std::array<std::uint8_t, 4> marker{'F', 'D', 'P', '1'};
}

std::vector<std::uint8_t> fake_data_protection::seal(std::span<const std::uint8_t> plain) {
  std::vector<std::uint8_t> blob(marker.begin(), marker.end());
  // 0x00 becomes 0x5a and 0x5a becomes 0x00. Empty input gives the bare four-byte marker, which
  // opens as empty again.
  for (const auto b : plain) blob.push_back(static_cast<std::uint8_t>(b ^ 0x5a));
  return blob;
}

std::expected<std::vector<std::uint8_t>, platform::protection_failure> fake_data_protection::protect(
    std::span<const std::uint8_t> plain) {
  ++protect_calls;
  if (m_protect_failure) return std::unexpected(*std::exchange(m_protect_failure, std::nullopt));
  return seal(plain);
}

std::expected<std::vector<std::uint8_t>, platform::protection_failure> fake_data_protection::unprotect(
    std::span<const std::uint8_t> blob) {
  ++unprotect_calls;
  if (m_unprotect_failure) return std::unexpected(*std::exchange(m_unprotect_failure, std::nullopt));
  // The size is checked first, as comparing a shorter blob would read past its end.
  if (blob.size() < marker.size() || !std::equal(marker.begin(), marker.end(), blob.begin())) {
    return std::unexpected(
        platform::protection_failure{.message = "The data is invalid.\r\n", .code = 0x8007000D});
  }
  std::vector<std::uint8_t> plain;
  for (auto it = blob.begin() + marker.size(); it != blob.end(); ++it) {
    plain.push_back(static_cast<std::uint8_t>(*it ^ 0x5a));
  }
  return plain;
}

}  // namespace test
