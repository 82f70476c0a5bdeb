#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/data_protection.hpp"
#include "platform/random.hpp"

// The account's master key: 32 random bytes that seal every track file's key. On disk
// ("master.key") it is only ever the data-protection blob for the current user; the
// plain key exists in memory alone.
namespace app::offline {

using master_key = std::array<std::uint8_t, 32>;

enum class master_key_error_kind {
  unreadable,   // the file cannot be read, or a new key cannot be sealed or written; the open fails
  unusable,     // empty, refused as damaged data, or not 32 bytes; the store starts afresh
  unavailable,  // data protection failed otherwise (it may work later); the open fails, files stay
};

struct master_key_error {
  master_key_error_kind kind = master_key_error_kind::unreadable;
  std::string message;
};

// "master key unreadable: ...", "master key unusable: ...", "master key unavailable for now: ...".
[[nodiscard]] std::string display(const master_key_error &error);

template <class T>
using master_key_result = std::expected<T, master_key_error>;

// Loads the key from `path`, or creates, seals and stores a new one when the file does
// not exist. Blocking; run on the blocking pool. Both facilities are only used during
// the call.
[[nodiscard]] master_key_result<master_key> load_or_create_master_key(const std::filesystem::path &path,
                                                                      platform::data_protection &protection,
                                                                      platform::random_source &random);

// Draws a new key and puts it in place of the one at `path` in a single rename, so the
// old key file stays whole until the new one is on disk: after a failure (always
// `unreadable`) the caller keeps using its old key and the file still matches it.
// Blocking; run on the blocking pool.
[[nodiscard]] master_key_result<master_key> replace_master_key(const std::filesystem::path &path,
                                                               platform::data_protection &protection,
                                                               platform::random_source &random);

// The kind a data-protection failure code means. A bare Win32 code (below 0x10000) is
// read in its HRESULT form first.
[[nodiscard]] master_key_error_kind classify_protection_code(std::uint32_t code) noexcept;

// "the system's text (0x8009000b)": trailing white space dropped, eight lower-case digits.
[[nodiscard]] std::string protection_failure_text(const platform::protection_failure &failure);

// Deletes one file; a file that is not there counts as deleted. Errors: the system's text.
[[nodiscard]] std::expected<void, std::string> remove_file_if_present(const std::filesystem::path &path);

// The deletions of a fresh start after an unusable key, in `account_folder`: every file
// in "tracks" and "images" (subfolders stay; failures ignored), the index with its log
// files (failures ignored), then "master.key" (a failure is returned). The caller logs
// the reason before and loads a new key after. Blocking.
[[nodiscard]] std::expected<void, std::string> clear_for_fresh_start(
    const std::filesystem::path &account_folder);

}  // namespace app::offline

template <>
struct fmt::formatter<app::offline::master_key_error> : fmt::formatter<std::string_view> {
  auto format(const app::offline::master_key_error &e, fmt::format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(app::offline::display(e), ctx);
  }
};
