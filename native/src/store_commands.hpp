#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {
class credential_store;
class known_folders;
class registry;
}  // namespace platform

namespace app {

namespace secure_store {
class token_store;
}

// What a command body answers: its result as JSON, or the one text the call rejects with.
using command_result = std::expected<nlohmann::json, std::string>;
// The blocking part of a command whose place in the page's order was fixed on arrival.
using command_job = std::function<command_result()>;

struct store_facilities {
  platform::known_folders &folders;         // the roaming folder for state and device.json
  platform::registry &registry;             // the firmware's maker and model
  platform::credential_store &credentials;  // the session tokens
};

// The bodies of the commands for the local stores: device identity, session tokens and
// state files. Each reads its own arguments from the page's JSON object and answers
// exactly what the page expects; extra keys are ignored. The facilities must outlive
// the object.
//
// Where they run: device_id, device_id_forget, device_hardware and dev_access_token are
// short and run in the command handler. The token and state bodies block on the disk or
// the credential store and belong on the blocking pool.
//
// Ordering: tokens_set, tokens_clear and state_save have a begin_* form. Call it in the
// handler when the call arrives (it only reads the arguments and takes a ticket), then
// run the returned job on the pool: of two writes of one state (or of the tokens) the
// one the page issued later wins, however the pool schedules them. The plain forms take
// their ticket when they start. A job refers to this object: run it while the object lives.
class store_commands {
public:
  explicit store_commands(store_facilities facilities);
  ~store_commands();
  store_commands(const store_commands &) = delete;
  store_commands &operator=(const store_commands &) = delete;

  command_result device_id(const nlohmann::json &args);
  command_result device_id_forget(const nlohmann::json &args);
  command_result device_hardware(const nlohmann::json &args);
  command_result dev_access_token(const nlohmann::json &args);

  command_result tokens_get(const nlohmann::json &args);
  command_result tokens_set(const nlohmann::json &args);
  command_result tokens_clear(const nlohmann::json &args);
  command_result state_load(const nlohmann::json &args);
  command_result state_save(const nlohmann::json &args);

  [[nodiscard]] command_job begin_tokens_set(const nlohmann::json &args);
  [[nodiscard]] command_job begin_tokens_clear(const nlohmann::json &args);
  [[nodiscard]] command_job begin_state_save(const nlohmann::json &args);

private:
  store_facilities m_facilities;
  std::unique_ptr<secure_store::token_store> m_tokens;
};

// The bodies over this machine's folders, registry and credential store. Process-wide.
[[nodiscard]] store_commands &system_store_commands();

}  // namespace app
