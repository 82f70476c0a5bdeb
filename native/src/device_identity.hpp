#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class known_folders;
class registry;
}  // namespace platform

// The device identity the page reports to the service: the identifier an earlier
// installation left in <roaming>/DoderiZirir/device.json (read and deleted, never
// written), and the machine's maker and model from the firmware's registry values.
namespace app::device_identity {

// The non-empty string under "device_id" of device.json's top-level object; none when
// the file is missing, empty, not JSON or holds anything else there. Errors: "unknown
// path", an I/O error text, "stream did not contain valid UTF-8". Any thread; blocking.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_device_id(
    platform::known_folders &folders);

// Deletes device.json; a missing file is success. Errors: "unknown path", an I/O error text.
[[nodiscard]] std::expected<void, std::string> forget_device_id(platform::known_folders &folders);

// A string value under HKLM\HARDWARE\DESCRIPTION\System\BIOS, up to its first NUL; none
// for any failure or a value that is not a string.
[[nodiscard]] std::optional<std::string> read_bios_value(platform::registry &registry, std::string_view name);

// The text without Unicode white space at both ends; none when nothing is left.
[[nodiscard]] std::optional<std::string> trim_non_empty(const std::optional<std::string> &text);

}  // namespace app::device_identity
