#include "autostart.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "shell/args.hpp"
#include "shell/log.hpp"
#include "utf8.hpp"

namespace app::autostart {

namespace {

using platform::error_kind;
using platform::registry_hive;

constexpr std::string_view log_target = "app_lib::autostart";

platform::registry &registry_of(const environment &env) {
  return env.registry != nullptr ? *env.registry : platform::system_registry();
}

platform::result<std::string> running_exe_path() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(platform::from_errno(ec.value()));
  return utf8::lossy(path.string());
}

platform::result<std::string> exe_path_of(const environment &env) {
  return env.exe_path ? env.exe_path() : running_exe_path();
}

}  // namespace

std::expected<void, std::string> helper::disable() const {
  platform::registry &reg = registry_of(m_opts.env);
  if (auto machine = reg.remove(registry_hive::local_machine, run_key, m_opts.name); !machine) {
    const auto kind = machine.error().kind;
    if (kind != error_kind::not_found && kind != error_kind::access_denied)
      return std::unexpected(platform::os_error_text(machine.error()));
  }
  if (auto user = reg.remove(registry_hive::current_user, run_key, m_opts.name);
      !user && user.error().kind != error_kind::not_found)
    return std::unexpected(platform::os_error_text(user.error()));
  return {};
}

std::optional<std::string> read_startup_entry(const environment &env, std::string_view name) {
  auto value = registry_of(env).get(registry_hive::current_user, run_key, name);
  if (!value) return std::nullopt;
  const auto *text = std::get_if<std::string>(&*value);
  if (text == nullptr) return std::nullopt;  // another type than a string
  // The data ends at its first zero unit, as a string value's reader sees it.
  const auto end = text->find('\0');
  return utf8::lossy(std::string_view(*text).substr(0, end));
}

std::expected<void, std::string> write_startup_entry(const environment &env, std::string_view name) {
  auto exe = exe_path_of(env);
  if (!exe) return std::unexpected(platform::os_error_text(exe.error()));
  platform::registry &reg = registry_of(env);
  // Quoted, so that a path with blanks starts the right file with the one argument.
  const std::string data = fmt::format("\"{}\" {}", *exe, launch_argument);
  if (auto written = reg.set(registry_hive::current_user, run_key, name, platform::registry_value(data));
      !written)
    return std::unexpected(platform::os_error_text(written.error()));
  // Explorer's start-up list may have the entry disabled; a failure here leaves it as it was.
  (void)reg.set(
      registry_hive::current_user, approved_key, name,
      platform::registry_value(std::vector<std::uint8_t>(approved_bytes.begin(), approved_bytes.end())));
  return {};
}

std::expected<void, std::string> set_autostart(const environment &env, const helper &h, bool enabled) {
  if (enabled) return write_startup_entry(env, h.name());
  return h.disable();
}

void repair_startup_entry(const environment &env, std::string_view name) {
  const auto exe = exe_path_of(env);
  if (!exe) return;
  const auto entry = read_startup_entry(env, name);
  if (!entry || entry->starts_with('"')) return;
  // Only this program's own unquoted entry, as the helper writes it; never another's.
  if (!entry->starts_with(*exe)) return;
  if (auto written = write_startup_entry(env, name); !written)
    shell::log(shell::log_level::warn, log_target,
               fmt::format("could not quote the startup entry: {}", written.error()));
}

void repair_startup_entry(shell::app &app) {
  repair_startup_entry(environment{}, app.ctx().product_name);
}

command_result autostart_set(const command_call &call) {
  auto enabled = shell::bool_arg(call.args, "enabled", call.name);
  if (!enabled) return std::unexpected(enabled.error());
  const auto h = call.app.state<helper>();
  if (!h) return std::unexpected(std::string("the start-up helper is not registered"));
  if (auto done = set_autostart(environment{}, *h, *enabled); !done) return std::unexpected(done.error());
  return nlohmann::json(nullptr);
}

}  // namespace app::autostart
