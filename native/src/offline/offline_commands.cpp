#include "offline/offline_commands.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <utility>

#include "logging.hpp"
#include "offline/index/index.hpp"
#include "offline/maintenance.hpp"
#include "offline/protocol.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/bridge.hpp"
#include "utf8.hpp"

namespace app::offline {
namespace {

using json = nlohmann::json;
constexpr std::string_view log_target = "app_lib::offline";
constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// The run time's description of a job that ended by an exception.
std::string describe(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "the background job failed";
  }
}

// A result the JSON writer can write, or the writer's error text.
command_result written(json value) {
  try {
    (void)value.dump();
  } catch (const json::exception &e) {
    return fail(e.what());
  }
  return value;
}

// The serializers' text as the answer's value, keys in the records' own order.
command_result parsed(std::string text) {
  return shell::raw_json(std::move(text));
}

// Runs `job` on the blocking pool; the awaiting task holds no thread meanwhile. The job
// owns what it uses (it is moved in), so nothing it reads lives in the awaiting frame.
//
// Workaround: g++ 12 mishandles a class-type temporary that is built inside a co_await
// expression and passed on by value (an argument, or a lambda holding a std::string):
// the copy kept across the suspension is bit for bit, so a std::string in it still
// points at the original's short buffer and is freed twice (AddressSanitizer reports a
// bad free). Such objects are named locals here and at every caller, and moved in.
// Delete once the compiler is newer than g++ 12.
template <class R, class F>
asio::awaitable<std::pair<std::exception_ptr, R>> on_pool(const asio::any_io_executor &pool, F job) {
  auto task = [job = std::move(job)]() mutable -> asio::awaitable<R> { co_return job(); };
  auto [failure, value] = co_await asio::co_spawn(pool, std::move(task), tuple_awaitable);
  co_return std::pair<std::exception_ptr, R>(failure, std::move(value));
}

// Holds the account gate until the end of the scope.
class gate_hold {
public:
  explicit gate_hold(account_gate &gate) : m_gate(gate) {}
  ~gate_hold() { m_gate.release(); }
  gate_hold(const gate_hold &) = delete;
  gate_hold &operator=(const gate_hold &) = delete;

private:
  account_gate &m_gate;
};

// --- Account switching ----------------------------------------------------------------

asio::awaitable<command_result> open_account(const command_call &call,
                                             std::shared_ptr<const account_switch_options> options) {
  auto account = shell::string_arg(call.args, "account", call.name);
  if (!account) co_return fail(account.error());
  if (utf8::trim_white_space(*account).empty()) co_return fail("invalid-account");
  const auto offline = call.app.state<Offline>();
  if (!offline) co_return fail("offline-unavailable");

  if (!co_await offline->gate.acquire()) co_return fail("offline-unavailable");
  gate_hold held(offline->gate);

  if (offline->current_account_is(*account)) co_return json(nullptr);
  // Holds no reference of its own to the old store: the store ends with its last handle,
  // before the new one is opened (a command still at work keeps it a little longer).
  co_await stop_downloader(*offline);

  unsigned failures = 0;
  for (;;) {
    auto job = [offline, options, account = *account] {
      return options->open ? options->open(offline->environment, account)
                           : open_store(offline->environment, account);
    };
    auto [failure, opened] = co_await on_pool<store_result<std::shared_ptr<OfflineStore>>>(
        offline->environment.executors.blocking_pool, std::move(job));
    if (failure) co_return fail(describe(failure));
    if (opened) {
      offline->replace(std::move(*opened));
      co_return json(nullptr);
    }
    if (failures == 3) co_return fail(opened.error());
    ++failures;
    logging::log(logging::level::warn, log_target,
                 fmt::format("offline store not opened ({}); trying again", opened.error()));
    asio::steady_timer pause(co_await asio::this_coro::executor, options->retry_delay);
    co_await pause.async_wait(tuple_awaitable);
  }
}

asio::awaitable<command_result> close_account(const command_call &call) {
  const auto offline = call.app.state<Offline>();
  if (!offline) co_return json(nullptr);
  if (!co_await offline->gate.acquire()) co_return json(nullptr);
  gate_hold held(offline->gate);
  co_await stop_downloader(*offline);
  co_return json(nullptr);
}

// --- The store-using commands -----------------------------------------------------------

using store_handle = std::shared_ptr<OfflineStore>;

// The open store, or the answer "offline-unavailable".
store_result<store_handle> open_store_of(const command_call &call) {
  auto store = offline_store(call.app);
  if (!store) return fail("offline-unavailable");
  return store;
}

// Runs one index operation under the index lock.
template <class F>
auto under_index_lock(OfflineStore &store, F op) {
  std::lock_guard lock(store.index->lock);
  return op(store.index->connection);
}

command_result urls_failed_cmd(const command_call &call) {
  auto id = shell::string_arg(call.args, "id", call.name);
  if (!id) return fail(id.error());
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  mark_urls_failed(*(*store)->downloader, *id);
  return json(nullptr);
}

command_result awaiting_urls_cmd(const command_call &call) {
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  return written(json(awaiting_url_playlists(*(*store)->downloader)));
}

command_result set_online_cmd(const command_call &call) {
  auto online = shell::bool_arg(call.args, "online", call.name);
  if (!online) return fail(online.error());
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  set_online(*(*store)->downloader, *online);
  return json(nullptr);
}

asio::awaitable<command_result> wipe_cmd(const command_call &call) {
  auto store = open_store_of(call);
  if (!store) co_return fail(store.error());
  const auto offline = call.app.state<Offline>();
  if (!offline) co_return fail("offline-unavailable");
  // Handles to the store and to `Offline`, whose environment lends the data protection
  // and the random bytes.
  auto job = [store = *store, offline] {
    return wipe_store(*store, *offline->environment.protection, *offline->environment.random);
  };
  auto [failure, wiped] =
      co_await on_pool<store_result<>>(offline->environment.executors.blocking_pool, std::move(job));
  if (failure) co_return fail(describe(failure));
  if (!wiped) co_return fail(wiped.error());
  co_return json(nullptr);
}

command_result clear_cmd(const command_call &call) {
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  auto cleared = clear_store(**store);
  if (!cleared) return fail(cleared.error());
  return json(nullptr);
}

command_result usage_cmd(const command_call &call) {
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  const auto &folder = (*store)->account_folder;
  return json(dir_size(folder / "tracks") + dir_size(folder / "images"));
}

command_result completed_ids_cmd(const command_call &call) {
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  auto ids = under_index_lock(**store, [](index_connection &db) { return completed_track_ids(db); });
  if (!ids) return fail(ids.error());
  return written(json(*ids));
}

command_result tracks_cmd(const command_call &call) {
  auto id = shell::string_arg(call.args, "id", call.name);
  if (!id) return fail(id.error());
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  auto listed =
      under_index_lock(**store, [&](index_connection &db) { return list_playlist_tracks(db, *id); });
  if (!listed) return fail(listed.error());
  return parsed(serialize_offline_tracks(*listed));
}

command_result playlists_cmd(const command_call &call) {
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  auto listed = under_index_lock(**store, [](index_connection &db) { return list_playlists(db); });
  if (!listed) return fail(listed.error());
  return parsed(serialize_playlist_summaries(*listed));
}

command_result remove_cmd(const command_call &call) {
  auto id = shell::string_arg(call.args, "id", call.name);
  if (!id) return fail(id.error());
  if (!validate_ids(*id, {})) return fail("invalid-id");
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  OfflineStore &s = **store;
  cancel_playlist(*s.downloader, *id, true);
  auto orphans = under_index_lock(s, [&](index_connection &db) { return remove_playlist(db, *id); });
  if (!orphans) return fail(orphans.error());
  remove_track_files(s, *orphans);
  std::error_code ignored;
  std::filesystem::remove(s.account_folder / "images" / ("cover-" + *id), ignored);
  return json(nullptr);
}

// The single-call queue commands: the id goes to the downloader's operation unchecked.
template <void (*Op)(Downloader &, const std::string &)>
command_result queue_op(const command_call &call) {
  auto id = shell::string_arg(call.args, "id", call.name);
  if (!id) return fail(id.error());
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  Op(*(*store)->downloader, *id);
  return json(nullptr);
}

command_result update_urls_cmd(const command_call &call) {
  auto id = shell::string_arg(call.args, "playlistId", call.name);
  if (!id) return fail(id.error());
  auto list = track_metas_arg(call.args, "tracks", call.name);
  if (!list) return fail(list.error());
  if (!validate_ids(*id, *list)) return fail("invalid-id");
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  OfflineStore &s = **store;
  auto orphans =
      under_index_lock(s, [&](index_connection &db) { return refresh_remote_urls(db, *id, *list); });
  if (!orphans) return fail(orphans.error());
  remove_track_files(s, *orphans);
  accept_fresh_urls(*s.downloader, *id);
  return json(nullptr);
}

// The `playlist` and `tracks` arguments of the commands that hand over a playlist.
struct handed_over {
  PlaylistMeta playlist;
  std::vector<TrackMeta> tracks;
};

store_result<handed_over> read_handed_over(const command_call &call) {
  auto playlist = playlist_meta_arg(call.args, "playlist", call.name);
  if (!playlist) return fail(playlist.error());
  auto list = track_metas_arg(call.args, "tracks", call.name);
  if (!list) return fail(list.error());
  if (!validate_ids(playlist->id, *list)) return fail("invalid-id");
  return handed_over{std::move(*playlist), std::move(*list)};
}

command_result sync_cmd(const command_call &call) {
  auto given = read_handed_over(call);
  if (!given) return fail(given.error());
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  OfflineStore &s = **store;
  auto orphans = under_index_lock(
      s, [&](index_connection &db) { return sync_playlist(db, given->playlist, given->tracks); });
  if (!orphans) return fail(orphans.error());
  if (!*orphans) return json(false);
  remove_track_files(s, **orphans);
  auto paused =
      under_index_lock(s, [&](index_connection &db) { return playlist_paused(db, given->playlist.id); });
  if (!paused) return fail(paused.error());
  if (!*paused) enqueue_playlist(*s.downloader, given->playlist.id);
  return json(true);
}

command_result download_cmd(const command_call &call) {
  auto given = read_handed_over(call);
  if (!given) return fail(given.error());
  auto store = open_store_of(call);
  if (!store) return fail(store.error());
  OfflineStore &s = **store;
  auto stored = under_index_lock(
      s, [&](index_connection &db) { return store_playlist(db, given->playlist, given->tracks); });
  if (!stored) return fail(stored.error());
  remove_track_files(s, stored->orphans);
  resume_playlist(*s.downloader, given->playlist.id);
  return json(stored->inserted);
}

// A body that does not wait, as a task's body.
async_body task(command_result (*body)(const command_call &)) {
  return [body](const command_call &call) -> asio::awaitable<command_result> { co_return body(call); };
}

}  // namespace

asio::awaitable<void> stop_downloader(Offline &offline) {
  const auto store = offline.replace(nullptr);
  if (!store) co_return;
  Downloader &downloader = *store->downloader;
  request_stop(downloader);
  for (;;) {
    auto registration = downloader.exit_signal.register_wait();
    if (downloader.worker_exited) break;
    if (!co_await downloader.exit_signal.wait(registration)) co_return;  // cancelled
  }
  close_all_open_files(store->open_tracks);
}

void install_offline_commands(command_table &table, account_switch_options options) {
  auto shared = std::make_shared<const account_switch_options>(std::move(options));
  table.set(command::offline_open_account,
            async_body([shared](const command_call &call) { return open_account(call, shared); }));
  table.set(command::offline_close_account, async_body(close_account));
  table.set(command::offline_download, task(download_cmd));
  table.set(command::offline_sync, task(sync_cmd));
  table.set(command::offline_update_urls, task(update_urls_cmd));
  table.set(command::offline_urls_failed, task(urls_failed_cmd));
  table.set(command::offline_awaiting_urls, task(awaiting_urls_cmd));
  table.set(command::offline_set_online, task(set_online_cmd));
  table.set(command::offline_pause, task(queue_op<pause_playlist>));
  table.set(command::offline_resume, task(queue_op<resume_playlist>));
  table.set(command::offline_retry, task(queue_op<retry_playlist>));
  table.set(command::offline_remove, task(remove_cmd));
  table.set(command::offline_playlists, task(playlists_cmd));
  table.set(command::offline_tracks, task(tracks_cmd));
  table.set(command::offline_completed_ids, task(completed_ids_cmd));
  table.set(command::offline_usage, task(usage_cmd));
  table.set(command::offline_clear, task(clear_cmd));
  table.set(command::offline_wipe, async_body(wipe_cmd));
}

}  // namespace app::offline
