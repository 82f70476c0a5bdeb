#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace app {

class runtime;

// The application's 34 commands, in the order of the command table.
enum class command : std::size_t {
  device_id,
  device_id_forget,
  device_hardware,
  dev_access_token,
  tokens_get,
  tokens_set,
  tokens_clear,
  state_load,
  state_save,
  clipboard_text,
  media_update,
  notify_toast,
  tray_set_playing,
  autostart_set,
  show_snap_overlay,
  open_mini_window,
  offline_open_account,
  offline_close_account,
  offline_download,
  offline_sync,
  offline_update_urls,
  offline_urls_failed,
  offline_awaiting_urls,
  offline_set_online,
  offline_pause,
  offline_resume,
  offline_retry,
  offline_remove,
  offline_playlists,
  offline_tracks,
  offline_completed_ids,
  offline_usage,
  offline_clear,
  offline_wipe,
};
inline constexpr std::size_t command_count = 34;

// Where a command's body runs: inside the handler on the thread that delivered the call, as
// a task on the run time's workers, or as a task whose body runs on the blocking pool.
enum class runs { handler, task, pool };

[[nodiscard]] std::string_view command_name(command c);
[[nodiscard]] runs command_runs(command c);
// Exact, case-sensitive match: one switch on the length, then at most five comparisons.
[[nodiscard]] std::optional<command> match_command(std::string_view name);

using command_result = std::expected<nlohmann::json, std::string>;

// What a body receives: the page's arguments, and the app handle and calling window for the
// few commands whose definition injects them (the page cannot supply those).
struct command_call {
  shell::app &app;
  const nlohmann::json &args;
  std::string_view name;    // the command, for the argument readers' texts
  std::string_view window;  // label of the calling window
};

// A synchronous body (runs where the table says). Reads its own arguments with the
// shell::args readers and returns their rejection text unchanged.
using sync_body = std::function<command_result(const command_call &)>;
// An asynchronous body (task commands that wait on their own: offline commands). Runs on a
// run-time worker; must not hold a std::mutex across co_await.
using async_body = std::function<asio::awaitable<command_result>(const command_call &)>;
// A pool command whose place in the page's order is fixed on arrival: called in the handler
// (main thread, in the order the page issued the calls) to read the arguments and take a
// ticket; the job it answers runs on the blocking pool and gives the answer.
using command_job = std::function<command_result()>;
using begin_body = std::function<command_job(const command_call &)>;
// A handler body that answers later (it waits on the main loop, as a D-Bus call does):
// called in the handler on the main thread, it returns at once and calls `answer` once,
// from any thread.
using deferred_body = std::function<void(const command_call &, std::function<void(command_result)> answer)>;

// Adapts a body that only reads its JSON arguments.
[[nodiscard]] sync_body plain(std::function<command_result(const nlohmann::json &)> body);

// The command table: each name's mode is fixed; bodies are linked in as their modules land.
// Filled before the shell is built, read-only afterwards.
class command_table {
public:
  void set(command c, sync_body body);
  void set(command c, async_body body);
  // Only for commands that run on the pool.
  void set(command c, begin_body body);
  // Only for commands that run in the handler.
  void set(command c, deferred_body body);
  [[nodiscard]] bool has_body(command c) const;

  // The shell's command handler: false (→ "Command <name> not found") for a name not in the
  // table or whose body is not linked in yet; otherwise runs the command as its mode says
  // and answers through the invocation's responder. A task's body that throws fails its
  // call with "task failed: <what>".
  bool handle(shell::app &app, shell::invocation &inv, runtime &rt) const;

private:
  struct entry {
    sync_body sync;
    async_body async;
    begin_body begin;
    deferred_body deferred;
  };
  std::array<entry, command_count> m_entries;
};

}  // namespace app
