#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// Ed25519 signatures in the minisign file formats, as update packages carry them.
//
// Public key file: "untrusted comment: …\n" then the base64 of "Ed", the 8-byte key id and
// the 32-byte key. Signature file: "untrusted comment: …\n", the base64 of the algorithm
// ("Ed": the message itself is signed; "ED": its BLAKE2b-512 digest is), the key id and
// the 64-byte signature, then "trusted comment: <text>\n" and the base64 of a second
// signature over the first signature followed by <text>, which makes the comment
// tamper-evident.
namespace shell::minisign {

enum class error_kind {
  malformed_key,        // the public key is not in the format above
  malformed_signature,  // the signature is missing or not in the format above
  wrong_key,            // signed with another key (its key id differs)
  bad_signature,        // the message is not what was signed
  bad_trusted_comment,  // the trusted comment was changed after signing
  unreadable,           // the message file cannot be read, or is larger than allowed
};

struct error {
  error_kind kind = error_kind::malformed_signature;
  std::string message;  // for the log and the page
};

template <class T = void>
using result = std::expected<T, error>;

using key_id = std::array<std::uint8_t, 8>;

struct public_key {
  key_id id{};
  std::array<std::uint8_t, 32> key{};
};

struct signature {
  bool prehashed = false;  // "ED"
  key_id id{};
  std::array<std::uint8_t, 64> sig{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_sig{};
};

// Strict base64 (standard alphabet, padded, no white space). None for anything else.
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
[[nodiscard]] std::string key_id_text(const key_id &id);

// Pure; any thread.
[[nodiscard]] result<public_key> parse_public_key(std::string_view file_text);
[[nodiscard]] result<signature> parse_signature(std::string_view file_text);

// Checks the key id, the signature over `message` and the trusted comment, in that order.
[[nodiscard]] result<> verify(const public_key &key, const signature &sig,
                              std::span<const std::uint8_t> message);
// The same over a file's bytes, refused (unreadable) past `max_bytes`. Reads the file once
// for "ED" signatures; an "Ed" one needs the whole message in memory. Any thread; blocking.
[[nodiscard]] result<> verify_file(const public_key &key, const signature &sig,
                                   const std::filesystem::path &file, std::uint64_t max_bytes);

}  // namespace shell::minisign
