#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {
class credential_store;
}

// The signed-in user's session tokens, kept as their JSON text in one generic credential
// (target "session.DoderiZirir", user "session"). The page keeps no other copy on disk.
namespace app::secure_store {

template <class T = void>
using result = std::expected<T, std::string>;  // errors are the texts the page sees

struct tokens {
  std::string access;
  std::optional<std::string> refresh;
};

// Compact JSON, members access then refresh: {"access":"…","refresh":null}.
[[nodiscard]] std::string to_json_text(const tokens &t);

// Reads a Tokens record given as an object (members by name, others ignored, refresh
// may be missing or null) or as the array [access, refresh]. The error is the reader's
// message ("missing field `access`", "invalid type: …, expected a string", …).
[[nodiscard]] result<tokens> tokens_from_json(const nlohmann::json &value);

// Parses a stored text as one Tokens value; a member given twice is an error too.
[[nodiscard]] result<tokens> parse_tokens(std::string_view text);

// A write's place in the order the page issued its writes (see token_store).
struct write_ticket {
  std::uint64_t value = 0;
};

// The token credential. Writes and deletes carry tickets taken when the page's call
// arrived; one that is overtaken by a later-ticketed write or delete is dropped and
// answers success, so a refresh that lands after sign-out's clear cannot bring the
// tokens back. Thread-safe; every call blocks on the credential store.
class token_store {
public:
  // `credentials` must outlive the store.
  explicit token_store(platform::credential_store &credentials) : m_credentials(credentials) {}

  [[nodiscard]] write_ticket next_ticket();

  // None when there is no entry. Errors: the store's text, "Data is not UTF-8 encoded",
  // or the JSON reader's text for a stored text that is not a Tokens record.
  [[nodiscard]] result<std::optional<tokens>> load();
  // Errors: the length limit's text (nothing is written), or the store's text.
  [[nodiscard]] result<> store(const tokens &t, write_ticket ticket);
  // No entry is success. Errors: the store's text.
  [[nodiscard]] result<> clear(write_ticket ticket);

private:
  platform::credential_store &m_credentials;
  std::atomic<std::uint64_t> m_next_ticket{0};
  // One write or delete at a time, so that checking a ticket and applying it are one step;
  // guards the two members below.
  std::mutex m_write_mutex;
  bool m_applied_any = false;
  std::uint64_t m_last_applied = 0;
};

}  // namespace app::secure_store
