#include "platform/registry.hpp"

#include <cerrno>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "platform/hex.hpp"
#include "platform/json_depth.hpp"
#include "platform/known_folders.hpp"

namespace platform {
namespace {

using nlohmann::json;

constexpr std::string_view hardware_key = "hardware\\description\\system\\bios";

std::string fold(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view hive_name(registry_hive hive) {
  switch (hive) {
    case registry_hive::current_user:
      return "HKEY_CURRENT_USER";
    case registry_hive::local_machine:
      return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_CURRENT_USER";
}

error not_found() {
  return error{.kind = error_kind::not_found, .message = "not found", .code = ENOENT};
}

// What the system reports for a damaged hive or value: the store answers, but with an error.
error damaged(const char *what) {
  return error{.kind = error_kind::invalid_data, .message = what};
}

// A text member of a stored value; none when it is missing or not text.
std::optional<std::string> text_member(const json &entry, const char *key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// File layout: {"HKEY_CURRENT_USER": {"<folded key>": {"<folded name>": {"name": "Spelling",
// "type": "string"|"binary", "data": "<text or hex>"}}}}.
class file_registry final : public registry {
public:
  explicit file_registry(file_registry_options options) : m_options(std::move(options)) {}

  result<registry_value> get(registry_hive hive, std::string_view key, std::string_view name) override {
    if (hive == registry_hive::local_machine && fold(key) == hardware_key) return hardware_value(name);
    std::lock_guard lock(m_mutex);
    auto doc = load();
    if (!doc) return std::unexpected(doc.error());
    const auto hive_it = doc->find(hive_name(hive));
    if (hive_it == doc->end()) return std::unexpected(not_found());
    const auto key_it = hive_it->find(fold(key));
    if (key_it == hive_it->end()) return std::unexpected(not_found());
    const auto value_it = key_it->find(fold(name));
    if (value_it == key_it->end()) return std::unexpected(not_found());
    if (!value_it->is_object()) return std::unexpected(damaged("damaged registry value"));
    const auto type = text_member(*value_it, "type");
    auto data = text_member(*value_it, "data");
    if (type && data && *type == "string") return registry_value(std::move(*data));
    if (type && data && *type == "binary") {
      if (auto bytes = from_hex(*data)) return registry_value(std::move(*bytes));
    }
    return std::unexpected(damaged("damaged registry value"));
  }

  result<> set(registry_hive hive, std::string_view key, std::string_view name,
               const registry_value &value) override {
    if (hive == registry_hive::local_machine && fold(key) == hardware_key)
      return std::unexpected(read_only());
    std::lock_guard lock(m_mutex);
    auto doc = load();
    if (!doc) return std::unexpected(doc.error());
    json entry = {{"name", std::string(name)}};
    if (const auto *text = std::get_if<std::string>(&value)) {
      entry["type"] = "string";
      entry["data"] = *text;
    } else {
      entry["type"] = "binary";
      entry["data"] = to_hex(std::get<std::vector<std::uint8_t>>(value));
    }
    (*doc)[hive_name(hive)][fold(key)][fold(name)] = std::move(entry);
    return save(*doc);
  }

  result<> remove(registry_hive hive, std::string_view key, std::string_view name) override {
    if (hive == registry_hive::local_machine && fold(key) == hardware_key)
      return std::unexpected(read_only());
    std::lock_guard lock(m_mutex);
    auto doc = load();
    if (!doc) return std::unexpected(doc.error());
    const auto hive_it = doc->find(hive_name(hive));
    if (hive_it == doc->end()) return std::unexpected(not_found());
    const auto key_it = hive_it->find(fold(key));
    if (key_it == hive_it->end() || key_it->erase(fold(name)) == 0) return std::unexpected(not_found());
    return save(*doc);
  }

private:
  static error read_only() {
    return error{.kind = error_kind::access_denied, .message = "Access is denied.", .code = EACCES};
  }

  result<registry_value> hardware_value(std::string_view name) const {
    const char *file = nullptr;
    if (fold(name) == "systemmanufacturer") file = "sys_vendor";
    if (fold(name) == "systemproductname") file = "product_name";
    if (file == nullptr) return std::unexpected(not_found());
    auto text = read_whole_file(m_options.firmware_folder / file);
    if (!text) return std::unexpected(text.error());
    // The kernel ends each firmware text with a line feed that is not part of the value.
    if (!text->empty() && text->back() == '\n') text->pop_back();
    return registry_value(std::move(*text));
  }

  result<json> load() const {
    auto text = read_whole_file(m_options.file);
    if (!text) {
      if (text.error().kind == error_kind::not_found) return json::object();
      return std::unexpected(text.error());
    }
    // Nesting is bounded before parsing: writing the file back recurses once per level.
    if (!json_depth_within(*text)) return std::unexpected(damaged("damaged registry file"));
    json doc = json::parse(*text, nullptr, false);
    if (!doc.is_object()) return std::unexpected(damaged("damaged registry file"));
    // Hives and keys are checked here, so that reading, writing and removing, which index
    // them, cannot throw; a damaged value fails only the reads of that value.
    for (const auto &[hive, keys] : doc.items()) {
      if (!keys.is_object()) return std::unexpected(damaged("damaged registry file"));
      for (const auto &[key, values] : keys.items())
        if (!values.is_object()) return std::unexpected(damaged("damaged registry file"));
    }
    return doc;
  }

  result<> save(const json &doc) const {
    std::string text;
    try {
      text = doc.dump();
    } catch (const json::exception &) {
      // Only a name or text that is not UTF-8 can fail to be written.
      return std::unexpected(damaged("registry name or value is not valid UTF-8"));
    }
    return replace_file(m_options.file, text);
  }

  file_registry_options m_options;
  std::mutex m_mutex;
};

}  // namespace

std::unique_ptr<registry> make_file_registry(const file_registry_options &options) {
  return std::make_unique<file_registry>(options);
}

registry &system_registry() {
  static const std::unique_ptr<registry> instance = [] {
    auto folder = system_known_folders().roaming_app_data();
    // Without a home folder the values live under the current folder.
    std::filesystem::path base = folder ? *folder : std::filesystem::path(".");
    return make_file_registry({.file = base / "platform-registry" / "registry.json"});
  }();
  return *instance;
}

}  // namespace platform
