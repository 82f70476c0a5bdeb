/*
 * Runs the page's commands on the local stores and turns each outcome into JSON or an error text,
 * with null standing for nothing stored or nothing to report. The begin_* functions check the
 * arguments and take a ticket at once, then return a job that makes the blocking store call; their
 * plain forms run that same job on the spot. Token tickets come from the token_store owned here,
 * while state files draw on a process-wide counter.
 */
#include "store_commands.hpp"

#ifdef APP_TEST_HOOKS
#include <chrono>
#include <cstdlib>
#include <thread>
#endif

#include "device_identity.hpp"
#include "secure_store.hpp"
#include "shell/args.hpp"
#include "state_store.hpp"

namespace app {
namespace {

using nlohmann::json;

json optional_text(const std::optional<std::string> &text) {
  return text ? json(*text) : json(nullptr);
}

// Members sort by name, so the answer keeps the written form's order (access, refresh).
json tokens_json(const secure_store::tokens &t) {
  return json{{"access", t.access}, {"refresh", optional_text(t.refresh)}};
}

// Wraps an argument error in a job, so callers of begin_* have something to run in either case and
// meet the error when they run it. No ticket is taken on this path. The text is copied out on each
// run, so the job can be called more than once.
command_job failed(std::string text) {
  return [text = std::move(text)]() -> command_result { return std::unexpected(text); };
}

state_store::write_options save_options() {
#ifdef APP_TEST_HOOKS
  // Test builds: DZ_TEST_SAVE_DELAY_MS makes every state save as slow as a busy disk, so the
  // end-to-end tests can end the program while saves are still queued.
  if (const char *delay = std::getenv("DZ_TEST_SAVE_DELAY_MS"); delay != nullptr) {
    // strtol gives 0 for text that doesn't start with a number, which means no delay.
    const auto ms = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
    return {.before_rename = [ms] { std::this_thread::sleep_for(ms); }};
  }
#endif
  return {};
}

}  // namespace

// m_facilities is a struct of references and the token store keeps one to the credentials, so
// nothing here owns the facilities.
store_commands::store_commands(store_facilities facilities)
    : m_facilities(facilities),
      m_tokens(std::make_unique<secure_store::token_store>(facilities.credentials)) {}

// Defined here because the header only declares token_store, and unique_ptr needs the complete
// type to delete it.
store_commands::~store_commands() = default;

command_result store_commands::device_id(const json &) {
  auto id = device_identity::read_device_id(m_facilities.folders);
  if (!id) return std::unexpected(std::move(id.error()));
  return optional_text(*id);
}

command_result store_commands::device_id_forget(const json &) {
  auto forgotten = device_identity::forget_device_id(m_facilities.folders);
  if (!forgotten) return std::unexpected(std::move(forgotten.error()));
  return nullptr;
}

command_result store_commands::device_hardware(const json &) {
  using device_identity::read_bios_value;
  using device_identity::trim_non_empty;
  // The two values are read separately and have no error path: one that yields no text becomes
  // null and the other is still answered.
  return json{
      {"brand", optional_text(trim_non_empty(read_bios_value(m_facilities.registry, "SystemManufacturer")))},
      {"model", optional_text(trim_non_empty(read_bios_value(m_facilities.registry, "SystemProductName")))},
  };
}

command_result store_commands::dev_access_token(const json &) {
  return nullptr;
}

command_result store_commands::tokens_get(const json &) {
  auto loaded = m_tokens->load();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // The outer layer of loaded was the failure handled above; the inner one is empty when no entry
  // exists.
  if (!*loaded) return nullptr;
  return tokens_json(**loaded);
}

command_result store_commands::tokens_set(const json &args) {
  return begin_tokens_set(args)();
}
command_result store_commands::tokens_clear(const json &args) {
  return begin_tokens_clear(args)();
}
command_result store_commands::state_save(const json &args) {
  return begin_state_save(args)();
}

command_job store_commands::begin_tokens_set(const json &args) {
  constexpr std::string_view command = "tokens_set";
  auto value = shell::arg(args, "tokens", command);
  if (!value) return failed(std::move(value.error()));
  // The record holds its own strings, so the job below doesn't depend on args once this function
  // returns.
  auto record = secure_store::tokens_from_json(**value);
  if (!record) return failed(shell::invalid_args("tokens", command, record.error()));
  // The ticket is drawn while the lambda is built, on the calling thread. Drawing it inside the
  // body would order writes by when the pool happens to run them.
  return [this, record = std::move(*record), ticket = m_tokens->next_ticket()]() -> command_result {
    auto stored = m_tokens->store(record, ticket);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return nullptr;
  };
}

command_job store_commands::begin_tokens_clear(const json &) {
  // Draws from the same counter as begin_tokens_set, which is what lets a clear outrank an earlier
  // set that runs late.
  return [this, ticket = m_tokens->next_ticket()]() -> command_result {
    auto cleared = m_tokens->clear(ticket);
    if (!cleared) return std::unexpected(std::move(cleared.error()));
    return nullptr;
  };
}

command_result store_commands::state_load(const json &args) {
  auto name = shell::string_arg(args, "name", "state_load");
  if (!name) return std::unexpected(std::move(name.error()));
  auto folder = state_store::app_data_dir(m_facilities.folders);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto text = state_store::read_state(*folder / "state", *name);
  if (!text) return std::unexpected(std::move(text.error()));
  // The file's text goes back as one JSON string and is not parsed; a missing file gives null.
  return optional_text(*text);
}

command_job store_commands::begin_state_save(const json &args) {
  constexpr std::string_view command = "state_save";
  auto name = shell::string_arg(args, "name", command);
  if (!name) return failed(std::move(name.error()));
  auto text = shell::string_arg(args, "json", command);
  if (!text) return failed(std::move(text.error()));
  return [this, name = std::move(*name), text = std::move(*text),
          ticket = state_store::next_write_ticket()]() -> command_result {
    // The folder is looked up when the job runs, so its error comes after a ticket was taken. The
    // gap does no harm, since tickets are only compared.
    auto folder = state_store::app_data_dir(m_facilities.folders);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto written = state_store::write_state(*folder / "state", name, text, ticket, save_options());
    if (!written) return std::unexpected(std::move(written.error()));
    return nullptr;
  };
}

}  // namespace app
