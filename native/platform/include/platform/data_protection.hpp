#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Why the data-protection facility refused a call: the system's text for the failure
// and its code in HRESULT form (0x8007xxxx for a Win32 code, 0 when none was reported),
// so callers can classify a refusal the way they would on the real facility.
struct protection_failure {
  std::string message;
  std::uint32_t code = 0;
};

// Seals small secrets so that only the current user can open them again. The blob is
// opaque; it carries everything needed to open it except the user's own secret.
class data_protection {
public:
  virtual ~data_protection() = default;
  // Any thread; blocking. The returned blob is larger than `plain`.
  [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, protection_failure> protect(
      std::span<const std::uint8_t> plain) = 0;
  // Any thread; blocking. Damaged or foreign blobs fail with a data-error code.
  [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, protection_failure> unprotect(
      std::span<const std::uint8_t> blob) = 0;
};

// This machine's stand-in for the current user (AES-256-GCM under a per-user key file).
[[nodiscard]] data_protection &system_data_protection();

}  // namespace platform
