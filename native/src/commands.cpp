#include "commands.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "logging.hpp"
#include "runtime.hpp"

namespace app {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, command_count> names = {
    "device_id",
    "device_id_forget",
    "device_hardware",
    "dev_access_token",
    "tokens_get",
    "tokens_set",
    "tokens_clear",
    "state_load",
    "state_save",
    "clipboard_text",
    "media_update",
    "notify_toast",
    "tray_set_playing",
    "autostart_set",
    "show_snap_overlay",
    "open_mini_window",
    "offline_open_account",
    "offline_close_account",
    "offline_download",
    "offline_sync",
    "offline_update_urls",
    "offline_urls_failed",
    "offline_awaiting_urls",
    "offline_set_online",
    "offline_pause",
    "offline_resume",
    "offline_retry",
    "offline_remove",
    "offline_playlists",
    "offline_tracks",
    "offline_completed_ids",
    "offline_usage",
    "offline_clear",
    "offline_wipe",
};

constexpr runs mode_of(command c) {
  switch (c) {
    case command::device_id:
    case command::device_id_forget:
    case command::device_hardware:
    case command::dev_access_token:
    case command::media_update:
    case command::notify_toast:
    case command::tray_set_playing:
    case command::autostart_set:
    case command::show_snap_overlay:
      return runs::handler;
    case command::tokens_get:
    case command::tokens_set:
    case command::tokens_clear:
    case command::state_load:
    case command::state_save:
    case command::clipboard_text:
    case command::offline_open_account:
    case command::offline_wipe:
      return runs::pool;
    case command::open_mini_window:
    case command::offline_close_account:
    case command::offline_download:
    case command::offline_sync:
    case command::offline_update_urls:
    case command::offline_urls_failed:
    case command::offline_awaiting_urls:
    case command::offline_set_online:
    case command::offline_pause:
    case command::offline_resume:
    case command::offline_retry:
    case command::offline_remove:
    case command::offline_playlists:
    case command::offline_tracks:
    case command::offline_completed_ids:
    case command::offline_usage:
    case command::offline_clear:
      return runs::task;
  }
  return runs::task;
}

bool same(std::string_view name, command c) {
  const auto expected = names[static_cast<std::size_t>(c)];
  return std::memcmp(name.data(), expected.data(), expected.size()) == 0;  // lengths already equal
}

std::optional<command> first_of(std::string_view name, std::initializer_list<command> candidates) {
  for (const auto c : candidates)
    if (same(name, c)) return c;
  return std::nullopt;
}

void answer(const shell::responder &reply, command_result result) {
  if (result) {
    reply.resolve(std::move(*result));
  } else {
    reply.reject(std::move(result.error()));
  }
}

// A body that throws fails its own call with a text (`what` and the exception's), instead of
// ending the thread it runs on (a worker, or the engine's main loop) and with it the process.
template <class Body>
command_result run_guarded(std::string_view what, const Body &body) {
  try {
    return body();
  } catch (const std::exception &e) {
    return std::unexpected(fmt::format("{} failed: {}", what, e.what()));
  } catch (...) {
    return std::unexpected(fmt::format("{} failed", what));
  }
}

template <class Body>
command_result run_in_task(const Body &body) {
  return run_guarded("task", body);
}

// What a task keeps alive: the page's arguments and answer channel outlive the handler.
struct task_call {
  shell::app *app;
  std::string name;
  std::string window;
  json args;
  shell::responder reply;
  [[nodiscard]] command_call call() const { return {*app, args, name, window}; }
};

}  // namespace

std::string_view command_name(command c) {
  return names[static_cast<std::size_t>(c)];
}
runs command_runs(command c) {
  return mode_of(c);
}

std::optional<command> match_command(std::string_view name) {
  using enum command;
  switch (name.size()) {
    case 9:
      return first_of(name, {device_id});
    case 10:
      return first_of(name, {tokens_get, tokens_set, state_load, state_save});
    case 12:
      return first_of(name, {tokens_clear, media_update, offline_sync, offline_wipe, notify_toast});
    case 13:
      return first_of(name, {autostart_set, offline_pause, offline_retry, offline_usage, offline_clear});
    case 14:
      return first_of(name, {clipboard_text, offline_resume, offline_remove, offline_tracks});
    case 15:
      return first_of(name, {device_hardware});
    case 16:
      return first_of(
          name, {dev_access_token, device_id_forget, open_mini_window, offline_download, tray_set_playing});
    case 17:
      return first_of(name, {show_snap_overlay, offline_playlists});
    case 18:
      return first_of(name, {offline_set_online});
    case 19:
      return first_of(name, {offline_update_urls, offline_urls_failed});
    case 20:
      return first_of(name, {offline_open_account});
    case 21:
      return first_of(name, {offline_close_account, offline_completed_ids, offline_awaiting_urls});
    default:
      return std::nullopt;
  }
}

sync_body plain(std::function<command_result(const json &)> body) {
  return [body = std::move(body)](const command_call &call) { return body(call.args); };
}

void command_table::set(command c, sync_body body) {
  m_entries[static_cast<std::size_t>(c)].sync = std::move(body);
}
void command_table::set(command c, async_body body) {
  m_entries[static_cast<std::size_t>(c)].async = std::move(body);
}
void command_table::set(command c, begin_body body) {
  m_entries[static_cast<std::size_t>(c)].begin = std::move(body);
}
void command_table::set(command c, deferred_body body) {
  m_entries[static_cast<std::size_t>(c)].deferred = std::move(body);
}

bool command_table::has_body(command c) const {
  const auto &e = m_entries[static_cast<std::size_t>(c)];
  return e.sync || e.async || (e.begin && mode_of(c) == runs::pool) ||
         (e.deferred && mode_of(c) == runs::handler);
}

bool command_table::handle(shell::app &app, shell::invocation &inv, runtime &rt) const {
  const auto c = match_command(inv.command);
  if (!c || !has_body(*c)) return false;
  const entry &e = m_entries[static_cast<std::size_t>(*c)];
  const runs mode = mode_of(*c);

  if (mode == runs::handler && e.sync) {
    answer(inv.reply, run_guarded("command", [&] {
             return e.sync(command_call{app, inv.args, inv.command, inv.window});
           }));
    return true;
  }

  if (mode == runs::handler && e.deferred) {
    // The responder is shared by its copies and answers once: a body that throws after handing
    // it on still fails the call here.
    const shell::responder reply = inv.reply;
    const auto failed = run_guarded("command", [&]() -> command_result {
      e.deferred(command_call{app, inv.args, inv.command, inv.window},
                 [reply](command_result result) { answer(reply, std::move(result)); });
      return nullptr;
    });
    if (!failed) answer(reply, failed);
    return true;
  }

  if (mode == runs::pool && e.begin) {
    // The ticket is taken here, on the thread that delivers the page's calls in order. The
    // job is a write: the exit waits for it.
    std::shared_ptr<command_job> job;
    try {
      job = std::make_shared<command_job>(e.begin(command_call{app, inv.args, inv.command, inv.window}));
    } catch (const std::exception &failure) {
      inv.reply.reject(fmt::format("command failed: {}", failure.what()));
      return true;
    } catch (...) {
      inv.reply.reject("command failed");
      return true;
    }
    rt.post_write([job, reply = std::move(inv.reply), name = std::move(inv.command), &rt] {
      auto result = run_in_task(*job);
      if (!result && rt.stopping())
        logging::log(logging::level::error, "app_lib",
                     fmt::format("{} at exit failed: {}", name, result.error()));
      answer(reply, std::move(result));
    });
    return true;
  }

  auto task = std::make_shared<task_call>(task_call{&app, std::move(inv.command), std::move(inv.window),
                                                    std::move(inv.args), std::move(inv.reply)});
  if (e.async) {
    asio::co_spawn(
        rt.io(),
        [task, body = e.async]() -> asio::awaitable<void> {
          command_result result;
          try {
            result = co_await body(task->call());
          } catch (const std::exception &failure) {
            result = std::unexpected(fmt::format("task failed: {}", failure.what()));
          } catch (...) {
            result = std::unexpected(std::string("task failed"));
          }
          answer(task->reply, std::move(result));
        },
        asio::detached);
  } else if (mode == runs::pool) {
    // The task hands its blocking body to the pool and answers from there.
    asio::co_spawn(
        rt.io(),
        [task, body = e.sync, &rt]() -> asio::awaitable<void> {
          asio::post(rt.pool(),
                     [task, body] { answer(task->reply, run_in_task([&] { return body(task->call()); })); });
          co_return;
        },
        asio::detached);
  } else {
    asio::post(rt.io(), [task, body = e.sync] {
      answer(task->reply, run_in_task([&] { return body(task->call()); }));
    });
  }
  return true;
}

}  // namespace app
