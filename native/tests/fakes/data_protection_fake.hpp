#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/data_protection.hpp"

namespace test {

// Data protection for tests: a reversible seal (a marker and the bytes flipped) so that a
// test can make, damage and inspect blobs, with failures injected per call.
class fake_data_protection final : public platform::data_protection {
public:
  std::expected<std::vector<std::uint8_t>, platform::protection_failure> protect(
      std::span<const std::uint8_t> plain) override;
  // A blob without the marker fails as damaged data (0x8007000d), as the real one does.
  std::expected<std::vector<std::uint8_t>, platform::protection_failure> unprotect(
      std::span<const std::uint8_t> blob) override;

  // The next call of that kind fails with `failure`; later calls work again.
  void fail_next_protect(platform::protection_failure failure) { m_protect_failure = std::move(failure); }
  void fail_next_unprotect(platform::protection_failure failure) { m_unprotect_failure = std::move(failure); }

  // A blob as protect would make it, for any bytes (a key of the wrong size, say).
  [[nodiscard]] static std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain);

  int protect_calls = 0;
  int unprotect_calls = 0;

private:
  std::optional<platform::protection_failure> m_protect_failure;
  std::optional<platform::protection_failure> m_unprotect_failure;
};

}  // namespace test
