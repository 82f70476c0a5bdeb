#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "platform/error.hpp"
#include "platform/registry.hpp"
#include "shell/app.hpp"

// Start with the system, minimised: the current user's Run value and its enabled entry in
// Explorer's start-up list. Log target `app_lib::autostart`.
namespace app::autostart {

inline constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view approved_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// 02 and eleven 00: the entry is enabled.
inline constexpr std::array<std::uint8_t, 12> approved_bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::string_view launch_argument = "--minimised";

// The running executable's full path as text, or the failure of looking it up.
using exe_path_fn = std::function<platform::result<std::string>()>;

// What the entry's operations work on; the process's own by default.
struct environment {
  platform::registry *registry = nullptr;  // null: the system registry
  exe_path_fn exe_path{};                  // empty: the running executable's path
};

// The start-with-the-system helper the shell keeps under managed state: the value's name and
// the launch argument it was registered with.
class helper {
public:
  struct options {
    std::string name;
    std::string argument{launch_argument};
    environment env{};
  };
  explicit helper(options opts) : m_opts(std::move(opts)) {}
  // Deletes the value of the helper's name under the local machine's Run key (a missing value
  // or a refused access there is ignored), then under the current user's (a missing value is
  // ignored). The approval entry stays. Any thread; blocking. Answers the failure's text.
  [[nodiscard]] std::expected<void, std::string> disable() const;
  [[nodiscard]] const std::string &name() const { return m_opts.name; }

private:
  options m_opts;
};

// The current user's Run value of `name` as text; none when it is missing, of another type
// than a string, or unreadable. Any thread; blocking.
[[nodiscard]] std::optional<std::string> read_startup_entry(const environment &env, std::string_view name);

// Writes the Run value: the quoted executable path, a blank and "--minimised"; then the
// approval entry, whose failure is ignored. Answers the path lookup's or the Run write's text.
[[nodiscard]] std::expected<void, std::string> write_startup_entry(const environment &env,
                                                                   std::string_view name);

// On: write_startup_entry; off: the helper's disable. Answers the failure's text.
[[nodiscard]] std::expected<void, std::string> set_autostart(const environment &env, const helper &h,
                                                             bool enabled);

// Quotes a Run value of this program that was written unquoted; leaves any other value (another
// program's, an already quoted one, none) alone. A failed rewrite is logged as a warning.
void repair_startup_entry(const environment &env, std::string_view name);

// The setup hook's call: the managed helper's name on the system registry. Main thread.
void repair_startup_entry(shell::app &app);

// The body of `autostart_set` {enabled}: runs in the command handler.
[[nodiscard]] command_result autostart_set(const command_call &call);

}  // namespace app::autostart
