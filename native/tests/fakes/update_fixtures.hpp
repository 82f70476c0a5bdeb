// Fixtures for the updater's tests: minisign keys and signatures made with OpenSSL, and
// update packages (gzip-compressed tar archives) written entry by entry, hostile ones too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test {

[[nodiscard]] std::string base64(std::string_view bytes);

// A fresh Ed25519 key in minisign's formats.
class minisign_key {
public:
  explicit minisign_key(std::array<std::uint8_t, 8> id = {1, 2, 3, 4, 5, 6, 7, 8});
  ~minisign_key();
  minisign_key(const minisign_key &) = delete;
  minisign_key &operator=(const minisign_key &) = delete;

  [[nodiscard]] const std::array<std::uint8_t, 8> &id() const { return m_id; }
  // The public-key file's text, and its base64 as the context's setting holds it.
  [[nodiscard]] std::string public_key_file() const;
  [[nodiscard]] std::string public_key_setting() const { return base64(public_key_file()); }
  // A raw Ed25519 signature.
  [[nodiscard]] std::array<std::uint8_t, 64> raw_sign(std::span<const std::uint8_t> message) const;
  // The .minisig file's text for `message`: "ED" (prehashed) or "Ed", signed under `id`.
  [[nodiscard]] std::string sign(std::span<const std::uint8_t> message, bool prehashed = true,
                                 const std::string &trusted_comment = "timestamp:0\tfile:package",
                                 const std::array<std::uint8_t, 8> *id = nullptr) const;
  [[nodiscard]] std::string sign(std::string_view message, bool prehashed = true) const;

private:
  struct impl;
  std::unique_ptr<impl> m_impl;
  std::array<std::uint8_t, 8> m_id;
};

struct package_entry {
  enum class kind { file, folder, link, hard_link, char_device, fifo };
  std::string name;
  kind type = kind::file;
  std::string content;  // a file's bytes; a link's target
  unsigned mode = 0644;
};

// Writes a gzip-compressed tar archive holding `entries` in order.
void write_package(const std::filesystem::path &archive, const std::vector<package_entry> &entries);

}  // namespace test
