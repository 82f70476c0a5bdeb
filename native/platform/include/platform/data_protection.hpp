#pragma once

#include <cstdint>
#include <expected>
#include <memory>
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

namespace platform {

// The stand-in itself, for tests that need a key file of their own. The key file is
// created on first use (32 random bytes, mode 0600, folder 0700); a key file that is
// not the user's own or that others can read is refused, never used.
class file_data_protection final : public data_protection {
public:
  explicit file_data_protection(std::string key_path);
  ~file_data_protection() override;
  file_data_protection(const file_data_protection &) = delete;
  file_data_protection &operator=(const file_data_protection &) = delete;

  [[nodiscard]] std::expected<std::vector<std::uint8_t>, protection_failure> protect(
      std::span<const std::uint8_t> plain) override;
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, protection_failure> unprotect(
      std::span<const std::uint8_t> blob) override;

private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

// Failure codes the stand-in reports, in the real facility's HRESULT form.
namespace protection_code {
inline constexpr std::uint32_t access_denied = 0x80070005;  // key file missing rights or foreign
inline constexpr std::uint32_t invalid_data = 0x8007000D;   // not a blob of ours, or cut short
inline constexpr std::uint32_t bad_data = 0x80090005;       // blob does not open under this user's key
inline constexpr std::uint32_t disk_full = 0x80070070;      // key file could not be written
inline constexpr std::uint32_t internal = 0x8009000F;       // the cipher failed
}  // namespace protection_code

}  // namespace platform
