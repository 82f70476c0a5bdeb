#include "fakes/platform_fakes.hpp"

#include <cerrno>
#include <utility>

namespace fakes {

namespace {
platform::error not_found() {
  return platform::error{.kind = platform::error_kind::not_found, .message = "not found"};
}
}  // namespace

platform::result<std::filesystem::path> known_folders::roaming_app_data() {
  if (!roaming) return std::unexpected(not_found());
  return *roaming;
}

platform::result<std::filesystem::path> known_folders::local_app_data() {
  if (!local) return std::unexpected(not_found());
  return *local;
}

std::optional<std::string> known_folders::environment(std::string_view name) {
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

void registry::put(platform::registry_hive hive, std::string key, std::string name,
                   platform::registry_value value) {
  m_values[{hive, std::move(key), std::move(name)}] = std::move(value);
}

platform::result<platform::registry_value> registry::get(platform::registry_hive hive, std::string_view key,
                                                         std::string_view name) {
  if (auto f = std::exchange(m_fail, std::nullopt)) return std::unexpected(*f);
  const auto it = m_values.find({hive, std::string(key), std::string(name)});
  if (it == m_values.end()) return std::unexpected(not_found());
  return it->second;
}

platform::result<> registry::set(platform::registry_hive hive, std::string_view key, std::string_view name,
                                 const platform::registry_value &value) {
  if (auto f = std::exchange(m_fail, std::nullopt)) return std::unexpected(*f);
  m_values[{hive, std::string(key), std::string(name)}] = value;
  return {};
}

platform::result<> registry::remove(platform::registry_hive hive, std::string_view key,
                                    std::string_view name) {
  if (auto f = std::exchange(m_fail, std::nullopt)) return std::unexpected(*f);
  if (m_values.erase({hive, std::string(key), std::string(name)}) == 0) return std::unexpected(not_found());
  return {};
}

void credential_store::fail_next(platform::credential_error e) {
  std::lock_guard lock(m_mutex);
  m_fail = std::move(e);
}

std::optional<platform::generic_credential> credential_store::stored(const std::string &target) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_entries.find(target);
  if (it == m_entries.end()) return std::nullopt;
  return it->second;
}

void credential_store::put(platform::generic_credential c) {
  std::lock_guard lock(m_mutex);
  m_entries[c.target_name] = std::move(c);
}

int credential_store::writes_started() const {
  std::lock_guard lock(m_mutex);
  return m_writes_started;
}

std::optional<platform::credential_error> credential_store::take_failure() {
  return std::exchange(m_fail, std::nullopt);
}

platform::credential_result<> credential_store::write(const platform::generic_credential &credential) {
  std::lock_guard lock(m_mutex);
  if (auto f = take_failure()) return std::unexpected(*f);
  ++m_writes_started;
  m_entries[credential.target_name] = credential;
  return {};
}

platform::credential_result<platform::generic_credential> credential_store::read(
    std::string_view target_name) {
  std::lock_guard lock(m_mutex);
  if (auto f = take_failure()) return std::unexpected(*f);
  const auto it = m_entries.find(target_name);
  if (it == m_entries.end()) {
    return std::unexpected(
        platform::credential_error{.kind = platform::credential_error_kind::not_found, .code = 1168});
  }
  return it->second;
}

platform::credential_result<> credential_store::remove(std::string_view target_name) {
  std::lock_guard lock(m_mutex);
  if (auto f = take_failure()) return std::unexpected(*f);
  const auto it = m_entries.find(target_name);
  if (it == m_entries.end()) {
    return std::unexpected(
        platform::credential_error{.kind = platform::credential_error_kind::not_found, .code = 1168});
  }
  m_entries.erase(it);
  return {};
}

std::expected<std::vector<std::uint8_t>, platform::protection_failure> data_protection::protect(
    std::span<const std::uint8_t> plain) {
  if (fail) return std::unexpected(*fail);
  std::vector<std::uint8_t> blob{'F', 'K'};
  for (auto b : plain) blob.push_back(static_cast<std::uint8_t>(~b));
  return blob;
}

std::expected<std::vector<std::uint8_t>, platform::protection_failure> data_protection::unprotect(
    std::span<const std::uint8_t> blob) {
  if (fail) return std::unexpected(*fail);
  if (blob.size() < 2 || blob[0] != 'F' || blob[1] != 'K') {
    return std::unexpected(
        platform::protection_failure{.message = "The data is invalid.", .code = 0x8007000D});
  }
  std::vector<std::uint8_t> plain;
  for (auto b : blob.subspan(2)) plain.push_back(static_cast<std::uint8_t>(~b));
  return plain;
}

void message_box::show(const platform::message_box_options &options) {
  // Notified under the lock: once wait_for() returns, this thread no longer touches the
  // box, so a test may destroy it.
  std::lock_guard lock(m_mutex);
  m_shown.push_back(options);
  m_changed.notify_all();
}

bool message_box::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_shown.size() >= count; });
}

std::vector<platform::message_box_options> message_box::shown() const {
  std::lock_guard lock(m_mutex);
  return m_shown;
}

}  // namespace fakes
