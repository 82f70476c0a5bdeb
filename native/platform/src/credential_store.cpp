#include "platform/credential_store.hpp"

#include <cerrno>
#include <mutex>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/data_protection.hpp"
#include "platform/files.hpp"
#include "platform/hex.hpp"
#include "platform/json_depth.hpp"

namespace platform {
namespace {

using nlohmann::json;

// Win32 codes the store reports.
constexpr std::uint32_t error_access_denied = 5;
constexpr std::uint32_t error_invalid_data = 13;
constexpr std::uint32_t error_invalid_parameter = 87;
constexpr std::uint32_t error_disk_full = 112;
constexpr std::uint32_t error_not_found = 1168;
constexpr std::uint32_t error_internal = 1359;

std::string fold(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

credential_error from_io(const error &e) {
  std::uint32_t code = error_internal;
  switch (e.kind) {
    case error_kind::access_denied:
      code = error_access_denied;
      break;
    case error_kind::disk_full:
      code = error_disk_full;
      break;
    case error_kind::invalid_data:
      code = error_invalid_data;
      break;
    case error_kind::not_found:
    case error_kind::unavailable:
    case error_kind::io:
      break;
  }
  return credential_error{.kind = credential_error_kind::other, .code = code, .message = os_error_text(e)};
}

credential_error from_protection(const protection_failure &f) {
  // 0x8007xxxx carries a Win32 code in its low word.
  const std::uint32_t code = (f.code & 0xFFFF0000U) == 0x80070000U ? (f.code & 0xFFFFU) : f.code;
  return credential_error{
      .kind = credential_error_kind::other, .code = code == 0 ? error_internal : code, .message = f.message};
}

credential_error invalid_parameter(std::string message) {
  return credential_error{.kind = credential_error_kind::invalid_parameter,
                          .code = error_invalid_parameter,
                          .message = std::move(message)};
}

std::string_view persistence_name(credential_persistence p) {
  switch (p) {
    case credential_persistence::session:
      return "session";
    case credential_persistence::local_machine:
      return "local_machine";
    case credential_persistence::enterprise:
      return "enterprise";
  }
  return "local_machine";
}

credential_persistence persistence_from(std::string_view name) {
  if (name == "session") return credential_persistence::session;
  if (name == "enterprise") return credential_persistence::enterprise;
  return credential_persistence::local_machine;
}

// A text member of a stored entry: `fallback` when it is missing, none when it is not text.
std::optional<std::string> text_member(const json &entry, const char *key, std::string_view fallback) {
  const auto it = entry.find(key);
  if (it == entry.end()) return std::string(fallback);
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// File layout: {"generic": {"<folded target>": {"target", "user", "alias", "comment",
// "persist", "sealed": "<hex of the sealed secret>"}}}.
class file_credential_store final : public credential_store {
public:
  explicit file_credential_store(file_credential_store_options options) : m_options(std::move(options)) {}

  credential_result<> write(const generic_credential &c) override {
    if (c.target_name.empty()) return std::unexpected(invalid_parameter("empty target name"));
    if (c.secret.size() > max_credential_secret) return std::unexpected(invalid_parameter("secret too long"));
    auto sealed = m_options.protection->protect(c.secret);
    if (!sealed) return std::unexpected(from_protection(sealed.error()));
    std::lock_guard lock(m_mutex);
    auto doc = load();
    if (!doc) return std::unexpected(doc.error());
    (*doc)["generic"][fold(c.target_name)] = {
        {"target", c.target_name},
        {"user", c.user_name},
        {"alias", c.target_alias},
        {"comment", c.comment},
        {"persist", persistence_name(c.persistence)},
        {"sealed", to_hex(*sealed)},
    };
    return save(*doc);
  }

  credential_result<generic_credential> read(std::string_view target_name) override {
    json entry;
    {
      std::lock_guard lock(m_mutex);
      auto doc = load();
      if (!doc) return std::unexpected(doc.error());
      const auto generic = doc->find("generic");
      if (generic == doc->end()) return std::unexpected(not_found());
      const auto it = generic->find(fold(target_name));
      if (it == generic->end()) return std::unexpected(not_found());
      entry = std::move(*it);
    }
    if (!entry.is_object()) return std::unexpected(damaged());
    const auto sealed = text_member(entry, "sealed", "");
    const auto target = text_member(entry, "target", target_name);
    const auto user = text_member(entry, "user", "");
    const auto alias = text_member(entry, "alias", "");
    const auto comment = text_member(entry, "comment", "");
    const auto persist = text_member(entry, "persist", "");
    if (!sealed || !target || !user || !alias || !comment || !persist) return std::unexpected(damaged());
    auto blob = from_hex(*sealed);
    if (!blob) return std::unexpected(damaged());
    auto secret = m_options.protection->unprotect(*blob);
    if (!secret) return std::unexpected(from_protection(secret.error()));
    return generic_credential{
        .target_name = *target,
        .user_name = *user,
        .target_alias = *alias,
        .comment = *comment,
        .persistence = persistence_from(*persist),
        .secret = std::move(*secret),
    };
  }

  credential_result<> remove(std::string_view target_name) override {
    std::lock_guard lock(m_mutex);
    auto doc = load();
    if (!doc) return std::unexpected(doc.error());
    const auto generic = doc->find("generic");
    if (generic == doc->end() || generic->erase(fold(target_name)) == 0) return std::unexpected(not_found());
    return save(*doc);
  }

private:
  static credential_error not_found() {
    return credential_error{
        .kind = credential_error_kind::not_found, .code = error_not_found, .message = "not found"};
  }
  static credential_error damaged() {
    return credential_error{.kind = credential_error_kind::other,
                            .code = error_invalid_data,
                            .message = "damaged credential file"};
  }

  credential_result<json> load() const {
    auto text = read_whole_file(m_options.file);
    if (!text) {
      if (text.error().kind == error_kind::not_found) return json::object();
      return std::unexpected(from_io(text.error()));
    }
    // Nesting is bounded before parsing: copying an entry and writing the file back recurse
    // once per level.
    if (!json_depth_within(*text)) return std::unexpected(damaged());
    json doc = json::parse(*text, nullptr, false);
    if (!doc.is_object()) return std::unexpected(damaged());
    // Checked here so that writing and removing, which index it, cannot throw.
    if (const auto generic = doc.find("generic"); generic != doc.end() && !generic->is_object())
      return std::unexpected(damaged());
    return doc;
  }

  credential_result<> save(const json &doc) const {
    std::string text;
    try {
      text = doc.dump();
    } catch (const json::exception &) {
      // Only a target or user name that is not UTF-8 can fail to be written.
      return std::unexpected(invalid_parameter("name is not valid UTF-8"));
    }
    auto saved = replace_file(m_options.file, text);
    if (!saved) return std::unexpected(from_io(saved.error()));
    return {};
  }

  file_credential_store_options m_options;
  std::mutex m_mutex;
};

}  // namespace

std::unique_ptr<credential_store> make_file_credential_store(const file_credential_store_options &options) {
  return std::make_unique<file_credential_store>(options);
}

}  // namespace platform
