/*
 * Reads and deletes the stored device identifier, and reads and tidies firmware texts. Both
 * identifier functions resolve the application's data folder first and pass its error on. A
 * missing or unusable value comes back as an empty optional, separate from the error texts of the
 * identifier functions.
 */
#include "device_identity.hpp"

#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "platform/known_folders.hpp"
#include "platform/registry.hpp"
#include "state_store.hpp"
#include "utf8.hpp"

namespace app::device_identity {

std::expected<std::optional<std::string>, std::string> read_device_id(platform::known_folders &folders) {
  auto folder = state_store::app_data_dir(folders);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Two layers to unwrap: the outer one fails with an error text, the inner one is empty when
  // there is no stored text.
  auto text = state_store::read_state(*folder, "device");
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<std::string>();
  // A text that does not parse counts as no object at all; a leading byte-order mark is
  // not white space, so it does not parse.
  if (utf8::starts_with_byte_order_mark(**text)) return std::optional<std::string>();
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so ends in the next check.
  const auto value = nlohmann::json::parse(**text, nullptr, false);
  if (!value.is_object()) return std::optional<std::string>();
  const auto it = value.find("device_id");
  // The type test must come before get_ref, which throws on a value that is not a string.
  if (it == value.end() || !it->is_string() || it->get_ref<const std::string &>().empty()) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<void, std::string> forget_device_id(platform::known_folders &folders) {
  auto folder = state_store::app_data_dir(folders);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto path = *folder / "device.json";
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(platform::os_error_text(platform::from_errno(errno)));
  }
  return {};
}

std::optional<std::string> read_bios_value(platform::registry &registry, std::string_view name) {
  auto value =
      registry.get(platform::registry_hive::local_machine, "HARDWARE\\DESCRIPTION\\System\\BIOS", name);
  if (!value) return std::nullopt;
  const auto *text = std::get_if<std::string>(&*value);
  if (text == nullptr) return std::nullopt;
  // Without a NUL, find answers npos and substr keeps the whole text; "ACME\0\0" becomes "ACME".
  // Cutting first keeps bytes after the NUL from affecting the UTF-8 check.
  std::string out = text->substr(0, text->find('\0'));
  return utf8::valid(out) ? out : utf8::lossy(out);
}

std::optional<std::string> trim_non_empty(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  const auto trimmed = utf8::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace app::device_identity
