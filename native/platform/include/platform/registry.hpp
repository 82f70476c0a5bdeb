#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace platform {

enum class registry_hive {
  current_user,   // per-user settings
  local_machine,  // machine-wide settings and the hardware description
};

// A typed registry value: a string (REG_SZ) or raw bytes (REG_BINARY).
using registry_value = std::variant<std::string, std::vector<std::uint8_t>>;

// Typed values under hive and key paths ("Software\\Vendor\\Key", backslashes). Key
// paths and value names compare without regard to ASCII letter case, as the system does.
class registry {
public:
  virtual ~registry() = default;
  // Any thread; blocking. not_found when the key or the value is missing.
  [[nodiscard]] virtual result<registry_value> get(registry_hive hive, std::string_view key,
                                                   std::string_view name) = 0;
  // Creates the key when missing and replaces a value of that name. Any thread; blocking.
  // access_denied for read-only keys; io or disk_full when the store cannot be written.
  [[nodiscard]] virtual result<> set(registry_hive hive, std::string_view key, std::string_view name,
                                     const registry_value &value) = 0;
  // Any thread; blocking. not_found when there was no such value.
  [[nodiscard]] virtual result<> remove(registry_hive hive, std::string_view key, std::string_view name) = 0;
};

struct file_registry_options {
  // The file that keeps every value; created on the first write, readable by its owner only.
  std::filesystem::path file;
  // Where the machine's hardware description comes from: the firmware's vendor and
  // product files (sys_vendor, product_name). They answer the read-only key
  // HKLM\HARDWARE\DESCRIPTION\System\BIOS as SystemManufacturer and SystemProductName.
  std::filesystem::path firmware_folder = "/sys/class/dmi/id";
};

// The stand-in: values in one JSON file, the hardware key from the firmware files.
[[nodiscard]] std::unique_ptr<registry> make_file_registry(const file_registry_options &options);

// The current user's registry, kept in the roaming folder. Process-wide, any thread.
[[nodiscard]] registry &system_registry();

}  // namespace platform
