/*
 * Turns session tokens into compact JSON and back, and keeps that text as UTF-16 in one entry of
 * the credential store. A write goes through to_json_text, a length check and the UTF-16
 * conversion; load runs the path backwards and ends in parse_tokens, which hands the parsed value
 * to tokens_from_json. Writes and deletes share one mutex and the ticket last applied, so a ticket
 * has to be taken in call order, before the work moves to another thread.
 */
#include "secure_store.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "platform/credential_store.hpp"
#include "shell/args.hpp"
#include "utf8.hpp"

namespace app::secure_store {
namespace {

using nlohmann::json;

constexpr std::string_view service = "DoderiZirir";
constexpr std::string_view user = "session";
// The secret is limited in bytes and a UTF-16 unit takes two, hence the half: a limit of 100 bytes
// would leave room for 50 units.
constexpr std::size_t max_utf16_units = platform::max_credential_secret / 2;

// load, store and clear all find the entry through this one name. Changing its parts or their
// order would make load look under another name and miss an entry already written.
std::string target_name() {
  return fmt::format("{}.{}", user, service);
}

std::string store_error_text(const platform::credential_error &e) {
  switch (e.kind) {
    case platform::credential_error_kind::no_logon_session:
      return "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION";
    case platform::credential_error_kind::bad_username:
      return "Platform secure storage failure: Windows ERROR_BAD_USERNAME";
    case platform::credential_error_kind::invalid_flags:
      return "Platform secure storage failure: Windows ERROR_INVALID_FLAGS";
    case platform::credential_error_kind::invalid_parameter:
      return "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER";
    case platform::credential_error_kind::not_found:  // callers handle it before; the system's text
    case platform::credential_error_kind::other:
      return fmt::format("Platform secure storage failure: Windows error code {}", e.code);
  }
  // Reached only by a kind outside the listed enumerators. The switch has no default, so a
  // compiler can warn when a new kind is added without a text.
  return fmt::format("Platform secure storage failure: Windows error code {}", e.code);
}

// The result has two layers: an error for a wrong type, and a success that is itself empty for
// null. Both record forms use it, so null and a string mean the same in either.
result<std::optional<std::string>> refresh_member(const json &value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return std::unexpected(shell::wrong_type(value, "a string"));
  return std::optional<std::string>(value.get<std::string>());
}

// The JSON library's parse message without its "[json.exception.…] " prefix.
std::string reader_message(const json::exception &e) {
  std::string text = e.what();
  // Erases up to and including the first "] ", so "[json.exception.parse_error.101] parse error
  // at…" begins at "parse error". A text without the prefix is passed on as it is.
  if (text.starts_with("[json.exception.")) {
    const auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

}  // namespace

std::string to_json_text(const tokens &t) {
  nlohmann::ordered_json out;
  out["access"] = t.access;
  out["refresh"] = t.refresh ? nlohmann::ordered_json(*t.refresh) : nlohmann::ordered_json(nullptr);
  return out.dump();
}

result<tokens> tokens_from_json(const json &value) {
  // The array form goes by position and needs both elements: ["a", null] gives access "a" and no
  // refresh, while ["a"] is refused. The size is checked first because the lines below index both
  // elements.
  if (value.is_array()) {
    if (value.size() != 2)
      return std::unexpected(shell::invalid_length(value.size(), "struct Tokens with 2 elements"));
    if (!value[0].is_string()) return std::unexpected(shell::wrong_type(value[0], "a string"));
    auto refresh = refresh_member(value[1]);
    if (!refresh) return std::unexpected(std::move(refresh.error()));
    return tokens{.access = value[0].get<std::string>(), .refresh = std::move(*refresh)};
  }
  if (!value.is_object()) return std::unexpected(shell::wrong_type(value, "struct Tokens"));
  const auto access = value.find("access");
  if (access == value.end()) return std::unexpected(shell::missing_field("access"));
  if (!access->is_string()) return std::unexpected(shell::wrong_type(*access, "a string"));
  // refresh starts out empty, so a missing member and an explicit null give the same record.
  tokens out{.access = access->get<std::string>(), .refresh = std::nullopt};
  if (const auto refresh = value.find("refresh"); refresh != value.end()) {
    auto member = refresh_member(*refresh);
    if (!member) return std::unexpected(std::move(member.error()));
    out.refresh = std::move(*member);
  }
  return out;
}

result<tokens> parse_tokens(std::string_view text) {
  // The library keeps the last of two equal keys; a stored record must not be ambiguous.
  std::optional<std::string> duplicate;
  bool seen_access = false, seen_refresh = false;
  // At a key event parsed holds the key, and depth 1 means the outermost object, so equal names in
  // nested objects don't count. For {"access":"a","access":"b"} the first key sets seen_access;
  // the second finds it set and records "access" as the duplicate. Returning true keeps each
  // element.
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json &parsed) {
    if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
      const auto &key = parsed.get_ref<const std::string &>();
      // Any other key also binds to seen_refresh here, but the test below checks the name before
      // std::exchange runs, so the flag stays unchanged.
      bool &seen = key == "access" ? seen_access : seen_refresh;
      if ((key == "access" || key == "refresh") && std::exchange(seen, true) && !duplicate) duplicate = key;
    }
    return true;
  };
  // The library would skip a leading byte-order mark; a stored record allows only white
  // space around its value. Worded as the library words an unexpected first character.
  if (utf8::starts_with_byte_order_mark(text)) {
    return std::unexpected(std::string(
        "parse error at line 1, column 1: syntax error while parsing value - unexpected byte-order mark; "
        "expected '[', '{', or a literal"));
  }
  json value;
  try {
    value = json::parse(text, watch);
  } catch (const json::exception &e) {
    return std::unexpected(reader_message(e));
  }
  // Checked after parsing, so a syntax error is reported ahead of a duplicate, and a duplicate
  // ahead of a wrong type or a missing field.
  if (duplicate && value.is_object()) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));
  return tokens_from_json(value);
}

write_ticket token_store::next_ticket() {
  // fetch_add returns the value before the addition, so tickets run 0, 1, 2 and concurrent callers
  // get different ones.
  return write_ticket{m_next_ticket.fetch_add(1)};
}

result<std::optional<tokens>> token_store::load() {
  // Takes neither lock nor ticket: the answer is the entry as it stands now, without writes still
  // waiting to run.
  auto entry = m_credentials.read(target_name());
  if (!entry) {
    if (entry.error().kind == platform::credential_error_kind::not_found) return std::optional<tokens>();
    return std::unexpected(store_error_text(entry.error()));
  }
  const std::string_view bytes(reinterpret_cast<const char *>(entry->secret.data()), entry->secret.size());
  auto text = utf8::from_utf16le(bytes);
  if (!text) return std::unexpected(std::string("Data is not UTF-8 encoded"));
  auto parsed = parse_tokens(*text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return std::optional<tokens>(std::move(*parsed));
}

result<> token_store::store(const tokens &t, write_ticket ticket) {
  const std::string text = to_json_text(t);
  // Checked before the lock is taken, so an oversized record touches neither the entry nor the
  // ticket marks, and older tokens stay stored.
  if (utf8::utf16_length(text) > max_utf16_units) {
    return std::unexpected(
        fmt::format("Attribute 'password encoded as UTF-16' is longer than platform limit of {} chars",
                    platform::max_credential_secret));
  }
  const std::string secret = utf8::to_utf16le(text);
  std::lock_guard lock(m_write_mutex);
  // If a store took ticket 4 and the clear after it ticket 5, and the clear ran first, 4 < 5 drops
  // this write. The check and the write sit under one lock, or a clear could slip in between them.
  if (m_applied_any && ticket.value < m_last_applied) return {};  // overtaken by a later write or clear
  auto written = m_credentials.write(platform::generic_credential{
      .target_name = target_name(),
      .user_name = std::string(user),
      .target_alias = "",
      .comment = "session tokens",
      .persistence = platform::credential_persistence::enterprise,
      .secret = std::vector<std::uint8_t>(secret.begin(), secret.end()),
  });
  // A failed write returns before the marks move, so an earlier ticket still waiting can be
  // applied.
  if (!written) return std::unexpected(store_error_text(written.error()));
  m_applied_any = true;
  m_last_applied = ticket.value;
  return {};
}

result<> token_store::clear(write_ticket ticket) {
  std::lock_guard lock(m_write_mutex);
  if (m_applied_any && ticket.value < m_last_applied) return {};
  auto removed = m_credentials.remove(target_name());
  // A missing entry still counts as applied and moves the marks below; otherwise an older store
  // arriving late would write its tokens after the clear.
  if (!removed && removed.error().kind != platform::credential_error_kind::not_found) {
    return std::unexpected(store_error_text(removed.error()));
  }
  m_applied_any = true;
  m_last_applied = ticket.value;
  return {};
}

}  // namespace app::secure_store
