#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class known_folders;
}

// The front end's named state files: <roaming>/DoderiZirir/state/<name>.json, each the
// exact text the page saved last. Names are lower-case ASCII letters, digits and "-".
namespace app::state_store {

template <class T = void>
using result = std::expected<T, std::string>;  // errors are the texts the page sees

// <roaming app data>/DoderiZirir, or "unknown path" when the user has no roaming folder.
[[nodiscard]] result<std::filesystem::path> app_data_dir(platform::known_folders &folders);

// <folder>/<name>.json, or "invalid state name: <name>".
[[nodiscard]] result<std::filesystem::path> state_file_path(const std::filesystem::path &folder,
                                                            std::string_view name);

// The file's text; none when it or its folder is missing. Errors: the name's refusal,
// "<system message> (os error N)", "stream did not contain valid UTF-8". Any thread.
[[nodiscard]] result<std::optional<std::string>> read_state(const std::filesystem::path &folder,
                                                            std::string_view name);

// A save's place in the order the page issued its saves. Take it when the call arrives
// (before it is handed to another thread): of two saves of one name, the one with the
// later ticket is the one that stays, whichever finishes first.
struct write_ticket {
  std::uint64_t value = 0;
};
[[nodiscard]] write_ticket next_write_ticket();

struct write_options {
  // Called after the temporary file is flushed and closed, before it is moved into
  // place: the seam where tests stop the process.
  std::function<void()> before_rename;
};

// Writes `text` to a temporary file (<name>.json.<pid>.<write number>.tmp), flushes it to
// disk and moves it over the state file. A failed step leaves the old file whole (and
// the temporary file behind). A save overtaken by a later-ticketed save of the same name
// is dropped and answers success. Any thread; blocking.
[[nodiscard]] result<> write_state(const std::filesystem::path &folder, std::string_view name,
                                   std::string_view text, write_ticket ticket,
                                   const write_options &options = {});

}  // namespace app::state_store
