#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/data_protection.hpp"
#include "platform/known_folders.hpp"
#include "platform/message_box.hpp"
#include "platform/registry.hpp"
#include "platform/webview_runtime.hpp"

namespace fakes {

// Folders and environment fixed by the test; a missing roaming folder answers not_found.
class known_folders final : public platform::known_folders {
public:
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> local;
  std::map<std::string, std::string, std::less<>> env;

  platform::result<std::filesystem::path> roaming_app_data() override;
  platform::result<std::filesystem::path> local_app_data() override;
  std::optional<std::string> environment(std::string_view name) override;
};

// Values in memory; `fail_next` makes the next call of any kind fail with that error.
class registry final : public platform::registry {
public:
  void put(platform::registry_hive hive, std::string key, std::string name, platform::registry_value value);
  void fail_next(platform::error e) { m_fail = std::move(e); }

  platform::result<platform::registry_value> get(platform::registry_hive hive, std::string_view key,
                                                 std::string_view name) override;
  platform::result<> set(platform::registry_hive hive, std::string_view key, std::string_view name,
                         const platform::registry_value &value) override;
  platform::result<> remove(platform::registry_hive hive, std::string_view key,
                            std::string_view name) override;

private:
  using key_type = std::tuple<platform::registry_hive, std::string, std::string>;
  std::map<key_type, platform::registry_value> m_values;
  std::optional<platform::error> m_fail;
};

// Credentials in memory, secrets as given; `fail_next` fails the next call.
class credential_store final : public platform::credential_store {
public:
  void fail_next(platform::credential_error e);
  [[nodiscard]] std::optional<platform::generic_credential> stored(const std::string &target) const;
  void put(platform::generic_credential c);
  [[nodiscard]] int writes_started() const;

  platform::credential_result<> write(const platform::generic_credential &credential) override;
  platform::credential_result<platform::generic_credential> read(std::string_view target_name) override;
  platform::credential_result<> remove(std::string_view target_name) override;

private:
  std::optional<platform::credential_error> take_failure();

  mutable std::mutex m_mutex;
  std::map<std::string, platform::generic_credential, std::less<>> m_entries;
  std::optional<platform::credential_error> m_fail;
  int m_writes_started = 0;
};

// Reversible but not the identity: a tag, then every byte flipped. Fails on demand.
class data_protection final : public platform::data_protection {
public:
  std::optional<platform::protection_failure> fail;

  std::expected<std::vector<std::uint8_t>, platform::protection_failure> protect(
      std::span<const std::uint8_t> plain) override;
  std::expected<std::vector<std::uint8_t>, platform::protection_failure> unprotect(
      std::span<const std::uint8_t> blob) override;
};

class webview_runtime final : public platform::webview_runtime {
public:
  platform::result<std::optional<std::string>> answer = std::optional<std::string>("120.0.0.0");
  platform::result<std::optional<std::string>> installed_version() override { return answer; }
};

// Records every box; show() returns at once.
class message_box final : public platform::message_box {
public:
  void show(const platform::message_box_options &options) override;
  // Waits up to `timeout` for `count` boxes.
  [[nodiscard]] bool wait_for(std::size_t count, std::chrono::milliseconds timeout);
  [[nodiscard]] std::vector<platform::message_box_options> shown() const;

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<platform::message_box_options> m_shown;
};

}  // namespace fakes
