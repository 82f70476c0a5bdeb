/*
 * Sends the offline commands as JSON through a command table and compares the answers, with real
 * stores in a temporary folder behind them. The fixture builds an app, hands it a shared `Offline`
 * and installs the commands. `send` turns a reply into a future, and `call` waits for that future.
 * Tests that need more than the answer look at the current store, its worker flag or the files on
 * disk. Most commands need an account opened first, and a test can call `start` again to swap the
 * client settings or the way stores are opened.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "commands.hpp"
#include "fakes/data_protection_fake.hpp"
#include "fakes/https_server.hpp"
#include "fakes/platform_fakes.hpp"
#include "offline/offline_commands.hpp"
#include "offline/store.hpp"
#include "runtime.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "support.hpp"

namespace {

using namespace app::offline;
using json = nlohmann::json;
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// One answer: {"ok": value} or {"err": value}, and when it came.
struct answer {
  json value;
  // Taken inside the reply callback, not when the future is read, so the answers of two
  // overlapping commands can be compared in time.
  clock_type::time_point at;
};

// A real app with the managed `Offline` over a throw-away local folder, the fake data
// protection and the real run time; the commands go through the command table.
class OfflineCommands : public ::testing::Test {
protected:
  OfflineCommands() { folders.local = dir / "local"; }
  ~OfflineCommands() override {
    // `app` is still null when the build in `start` failed, and `send` dereferences it. Closing
    // the account here stops the download worker while the runtime and the fakes, whose addresses
    // the environment holds, still exist.
    if (app) (void)call("offline_close_account", json::object());
  }

  void SetUp() override { start({}); }

  // Runs once from SetUp with default options. A test that changes `client` or needs its own
  // options calls it again, which replaces the app, the `Offline` and the table before an account
  // is opened.
  void start(account_switch_options options) {
    auto built = shell::builder().build(shell::context{});
    ASSERT_TRUE(built.has_value());
    app = std::move(*built);
    // The fixture keeps its own reference beside the app's, so tests can ask for the current store
    // directly. Events are dropped and `free_space` reports no figure, which leaves answers, store
    // state and files as the things to check.
    offline = std::make_shared<Offline>(store_environment{
        .folders = &folders,
        .protection = &protection,
        .random = &random,
        .executors = {.run_time = rt.io().get_executor(), .blocking_pool = rt.pool().get_executor()},
        .client = client,
        .event_sink = [](const OfflineEvent &) {},
        .free_space = [](const fs::path &) { return std::optional<std::uint64_t>(); },
    });
    app->manage(offline);
    // Starts from an empty table, so a second `start` does not install the commands on top of the
    // earlier ones.
    table = app::command_table{};
    install_offline_commands(table, std::move(options));
  }

  // The promise is shared with the reply callback because the answer may arrive after this
  // function has returned.
  std::future<answer> send(const std::string &name, json args) {
    auto promise = std::make_shared<std::promise<answer>>();
    auto future = promise->get_future();
    shell::invocation inv{
        .command = name,
        .args = std::move(args),
        .window = "main",
        .webview = "main",
        .reply = shell::responder::to([promise](bool ok, json v) {
          // List results travel as their records' own text; read them back as values here.
          if (const auto raw = shell::raw_json_text(v)) v = json::parse(*raw);
          // The double braces build an object with one key, so a success with 0 becomes {"ok": 0}
          // and a failure becomes {"err": "text"}.
          promise->set_value(answer{json{{ok ? "ok" : "err", std::move(v)}}, clock_type::now()});
        })};
    EXPECT_TRUE(table.handle(*app, inv, rt)) << name;
    return future;
  }

  // Waits up to 20 seconds. After that it returns a plain string, which equals none of the
  // expected objects, so a lost answer fails the comparison instead of hanging the run.
  json call(const std::string &name, json args = json::object()) {
    auto future = send(name, std::move(args));
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "no answer";
    return future.get().value;
  }

  [[nodiscard]] fs::path account_folder(const std::string &id) const {
    return dir / "local" / "DoderiZirir" / "offline" / "accounts" / account_folder_name(id);
  }

  download_client_options client{.allowed_domains = {"alpha.test"}, .test_resolve = {}, .test_ca_file = {}};
  // Members are destroyed from the bottom up: the table, the `Offline` and the app go before the
  // runtime and the fakes they use, and the temporary folder outlives them.
  test::temp_dir dir;
  fakes::known_folders folders;
  test::fake_data_protection protection;
  test::seeded_random random{5};
  app::runtime rt{app::runtime::options{}};
  std::unique_ptr<shell::app> app;
  std::shared_ptr<Offline> offline;
  app::command_table table;
};

// The answer of a command that succeeds without a value: the "ok" key is present and holds null.
const json ok_null = {{"ok", nullptr}};
json err(const std::string &text) {
  return {{"err", text}};
}

json playlist(const std::string &id) {
  return {{"id", id}, {"title", "Mix"}, {"is_private", false}};
}
json track(const std::string &id) {
  return {{"id", id}, {"title", "T"}, {"artists", "A"}, {"duration", 3}, {"json", "{}"}};
}

// No account is opened in this test. A call that passes the argument and id checks therefore ends
// in "offline-unavailable", and an earlier error shows that its check ran before the store lookup.
TEST_F(OfflineCommands, ChecksComeInOrderArgumentsThenIdsThenTheStore) {
  const json good_tracks = json::array({track("t1")});
  struct row {
    const char *name;
    json args;
    json answer;
  };
  const row cases[] = {
      {"offline_pause", json::object(),
       err("invalid args `id` for command `offline_pause`: command offline_pause missing required key id")},
      {"offline_update_urls",
       {{"tracks", good_tracks}},
       err("invalid args `playlistId` for command `offline_update_urls`: command offline_update_urls missing "
           "required key playlistId")},
      {"offline_open_account", json::object(),
       err("invalid args `account` for command `offline_open_account`: command offline_open_account missing "
           "required key account")},
      {"offline_open_account", {{"account", " \t\u3000"}}, err("invalid-account")},
      {"offline_remove", {{"id", "../x"}}, err("invalid-id")},
      {"offline_download",
       {{"playlist", playlist("p1")}, {"tracks", json::array({track("t/1")})}},
       err("invalid-id")},
      {"offline_sync", {{"playlist", playlist("p 1")}, {"tracks", good_tracks}}, err("invalid-id")},
      {"offline_update_urls", {{"playlistId", ""}, {"tracks", good_tracks}}, err("invalid-id")},
      // Not validated: the store is looked up.
      {"offline_tracks", {{"id", "../x"}}, err("offline-unavailable")},
      {"offline_pause", {{"id", "../x"}}, err("offline-unavailable")},
      {"offline_close_account", json::object(), ok_null},
  };
  for (const auto &c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args.dump();

  // Compared only as far as the offending value; the wording that follows it is not pinned here.
  const auto online = call("offline_set_online", {{"online", "yes"}});
  EXPECT_TRUE(online.at("err").get<std::string>().starts_with(
      "invalid args `online` for command `offline_set_online`: invalid type: string \"yes\""))
      << online;

  // Valid arguments for the commands that need an open store. Opening and closing an account are
  // left out because they work without one.
  const std::pair<const char *, json> every[] = {
      {"offline_download", {{"playlist", playlist("p1")}, {"tracks", good_tracks}}},
      {"offline_sync", {{"playlist", playlist("p1")}, {"tracks", good_tracks}}},
      {"offline_update_urls", {{"playlistId", "p1"}, {"tracks", good_tracks}}},
      {"offline_urls_failed", {{"id", "p1"}}},
      {"offline_awaiting_urls", json::object()},
      {"offline_set_online", {{"online", true}}},
      {"offline_pause", {{"id", "p1"}}},
      {"offline_resume", {{"id", "p1"}}},
      {"offline_retry", {{"id", "p1"}}},
      {"offline_remove", {{"id", "p1"}}},
      {"offline_playlists", json::object()},
      {"offline_tracks", {{"id", "p1"}}},
      {"offline_completed_ids", json::object()},
      {"offline_usage", json::object()},
      {"offline_clear", json::object()},
      {"offline_wipe", json::object()},
  };
  for (const auto &[name, args] : every) EXPECT_EQ(call(name, args), err("offline-unavailable")) << name;
}

TEST_F(OfflineCommands, PlaylistRoundTripThroughTheOpenStore) {
  ASSERT_EQ(call("offline_open_account", {{"account", "u1"}}), ok_null);
  // Offline: the worker leaves the queue alone while the index is checked.
  ASSERT_EQ(call("offline_set_online", {{"online", false}}), ok_null);
  EXPECT_EQ(call("offline_playlists"), (json{{"ok", json::array()}}));
  EXPECT_EQ(call("offline_usage"), (json{{"ok", 0}}));
  EXPECT_EQ(call("offline_awaiting_urls"), (json{{"ok", json::array()}}));

  const json args = {{"playlist", playlist("p1")}, {"tracks", json::array({track("t1"), track("t2")})}};
  // The first request stores the playlist and answers true. Repeating it with identical arguments
  // answers false.
  EXPECT_EQ(call("offline_download", args), (json{{"ok", true}}));
  EXPECT_EQ(call("offline_download", args), (json{{"ok", false}}));

  const auto listed = call("offline_playlists").at("ok");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("id"), "p1");
  const auto tracks = call("offline_tracks", {{"id", "p1"}}).at("ok");
  ASSERT_EQ(tracks.size(), 2u);
  // Tracks come back in the order in which they were sent.
  EXPECT_EQ(tracks[0].at("id"), "t1");
  EXPECT_EQ(tracks[1].at("id"), "t2");
  // With a store open, an id outside the id rule is simply not found: the answer is an empty list,
  // not an error.
  EXPECT_EQ(call("offline_tracks", {{"id", "../x"}}), (json{{"ok", json::array()}}));
  EXPECT_EQ(call("offline_completed_ids"), (json{{"ok", json::array()}}));

  // A paused playlist is synchronised but stays paused and unqueued.
  EXPECT_EQ(call("offline_pause", {{"id", "p1"}}), ok_null);
  // The same playlist with t2 left out, so the sync has to shrink the stored list from two tracks
  // to one.
  const json fewer = {{"playlist", playlist("p1")}, {"tracks", json::array({track("t1")})}};
  EXPECT_EQ(call("offline_sync", fewer), (json{{"ok", true}}));
  EXPECT_EQ(call("offline_tracks", {{"id", "p1"}}).at("ok").size(), 1u);
  {
    auto store = offline->current();
    // The worker shares this queue, so it is read under its mutex. `store` is declared before the
    // lock and therefore outlives it.
    std::lock_guard lock(store->downloader->queue_mutex);
    EXPECT_TRUE(store->downloader->queue.pending_playlists.empty());
  }
  // p2 was not stored before, and a sync does not create it. The empty listing after p1 is removed
  // confirms that.
  EXPECT_EQ(call("offline_sync", {{"playlist", playlist("p2")}, {"tracks", json::array()}}),
            (json{{"ok", false}}));
  EXPECT_EQ(call("offline_resume", {{"id", "p1"}}), ok_null);
  EXPECT_EQ(call("offline_retry", {{"id", "p1"}}), ok_null);
  EXPECT_EQ(call("offline_urls_failed", {{"id", "p1"}}), ok_null);
  EXPECT_EQ(call("offline_update_urls", {{"playlistId", "p1"}, {"tracks", json::array({track("t1")})}}),
            ok_null);

  // Removing deletes the stored cover; a missing cover is no failure.
  const fs::path cover = account_folder("u1") / "images" / "cover-p1";
  // An empty file is enough, since only its presence is checked.
  test::write_file(cover, std::span<const std::uint8_t>());
  EXPECT_EQ(call("offline_remove", {{"id", "p1"}}), ok_null);
  EXPECT_FALSE(fs::exists(cover));
  EXPECT_EQ(call("offline_playlists"), (json{{"ok", json::array()}}));
  // Removing a playlist that is already gone succeeds as well.
  EXPECT_EQ(call("offline_remove", {{"id", "p1"}}), ok_null);

  // Clear and wipe need the open store, so they come before the close. After it, the same listing
  // that worked above is refused.
  EXPECT_EQ(call("offline_clear"), ok_null);
  EXPECT_EQ(call("offline_wipe"), ok_null);
  EXPECT_EQ(call("offline_close_account"), ok_null);
  EXPECT_EQ(call("offline_playlists"), err("offline-unavailable"));
}

TEST_F(OfflineCommands, DownloadsFromTheMediaHostAndRemovesWhatItStored) {
  const std::string body(100000, 'm');
  test::https_server server(
      [&](const test::http_request &, test::https_connection &c) {
        c.write(test::http_answer(200, {{"Content-Type", "audio/mpeg"}}, body));
      },
      test::https_server_options{.dns_names = {"media.alpha.test"}, .stall_handshake = false});
  // SetUp has already built an `Offline` with the default client, so these two fields take effect
  // only through the `start` that follows. They point the host name at the local server and name
  // its CA file.
  client.test_resolve = server.resolve_entries();
  client.test_ca_file = server.ca_file().string();
  start({});
  ASSERT_EQ(call("offline_open_account", {{"account", "u1"}}), ok_null);

  json t1 = track("t1");
  t1["url"] = "https://media.alpha.test:" + std::to_string(server.port()) + "/t1";
  EXPECT_EQ(call("offline_download", {{"playlist", playlist("p1")}, {"tracks", json::array({t1})}}),
            (json{{"ok", true}}));
  json completed;
  // `completed` starts as null, so the loop runs at least once. It pauses at most 400 times for 25
  // ms, about 10 seconds, and the assertion after it reports a download that did not finish.
  for (int i = 0; i < 400 && completed != json::array({"t1"}); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    completed = call("offline_completed_ids").at("ok");
  }
  ASSERT_EQ(completed, json::array({"t1"}));
  EXPECT_TRUE(fs::exists(account_folder("u1") / "tracks" / "t1.trx"));
  // The stored file is larger than the 100000 bytes served, because the sealed container adds its
  // own data.
  EXPECT_GT(call("offline_usage").at("ok").get<std::uint64_t>(), body.size());

  EXPECT_EQ(call("offline_remove", {{"id", "p1"}}), ok_null);
  EXPECT_FALSE(fs::exists(account_folder("u1") / "tracks" / "t1.trx"));
  EXPECT_EQ(call("offline_usage"), (json{{"ok", 0}}));
  EXPECT_EQ(call("offline_close_account"), ok_null);
}

TEST_F(OfflineCommands, SwitchingAccountsStopsTheOldWorkerFirst) {
  ASSERT_EQ(call("offline_open_account", {{"account", "u1"}}), ok_null);
  // Keeps the first store alive past the switch, so that its worker flag can still be read
  // afterwards.
  const auto first = offline->current();
  ASSERT_TRUE(first);

  // The same account again, and a blank one, leave the running store alone.
  EXPECT_EQ(call("offline_open_account", {{"account", "u1"}}), ok_null);
  EXPECT_EQ(call("offline_open_account", {{"account", "  "}}), err("invalid-account"));
  // Pointer equality shows that the store was kept, not closed and opened again.
  EXPECT_EQ(offline->current(), first);
  EXPECT_FALSE(first->downloader->worker_exited);

  // A leading blank makes another account.
  ASSERT_EQ(call("offline_open_account", {{"account", " u1"}}), ok_null);
  const auto second = offline->current();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // The blank check does not trim the name. " u1" is used as it stands and gets the folder
  // "u207531", while "u1" has "u7531".
  EXPECT_EQ(second->account, " u1");
  // The flag is already set when the open's answer arrives, so the old worker ended before the
  // switch was reported.
  EXPECT_TRUE(first->downloader->worker_exited);
  EXPECT_TRUE(fs::exists(account_folder(" u1")));

  EXPECT_EQ(call("offline_close_account"), ok_null);
  EXPECT_EQ(offline->current(), nullptr);
  EXPECT_TRUE(second->downloader->worker_exited);
}

TEST_F(OfflineCommands, TheOldStoreIsGoneBeforeTheNextAccountOpens) {
  // Both holders are shared with the open function, which outlives the `start` call that receives
  // it. The store itself is watched through a weak pointer, since a strong one in the test would
  // keep it alive and spoil the check.
  auto previous = std::make_shared<std::weak_ptr<OfflineStore>>();
  auto previous_alive = std::make_shared<std::optional<bool>>();
  start({.open = [previous, previous_alive](const store_environment &env, const std::string &account) {
    // Sampled just before u2's store is opened. If this line did not run, the optional would stay
    // empty, and an empty optional does not equal false either.
    if (account == "u2") *previous_alive = !previous->expired();
    return open_store(env, account);
  }});
  ASSERT_EQ(call("offline_open_account", {{"account", "u1"}}), ok_null);
  *previous = offline->current();
  ASSERT_EQ(call("offline_open_account", {{"account", "u2"}}), ok_null);
  // Nothing else held u1's store: its index, key and files were released first.
  EXPECT_EQ(*previous_alive, false);
}

TEST_F(OfflineCommands, FailedOpensAreTriedFourTimesAndLeaveNoAccountOpen) {
  // Atomic because the test thread reads both values while the open function runs on another
  // thread.
  auto attempts = std::make_shared<std::atomic<int>>(0);
  auto last_attempt = std::make_shared<std::atomic<clock_type::time_point>>();
  // Scripts the outcome by account: "u1" opens at once, "flaky" opens on its second try, and other
  // names fail each time with "disk gone".
  start({.retry_delay = std::chrono::milliseconds(150),
         .open = [attempts, last_attempt](const store_environment &env, const std::string &account)
             -> store_result<std::shared_ptr<OfflineStore>> {
           ++*attempts;
           *last_attempt = clock_type::now();
           if (account == "flaky" && *attempts == 2) return open_store(env, account);
           if (account == "u1") return open_store(env, account);
           return std::unexpected(std::string("disk gone"));
         }});
  ASSERT_EQ(call("offline_open_account", {{"account", "u1"}}), ok_null);
  const auto before = offline->current();
  *attempts = 0;

  // A close sent while the open pauses between attempts answers after the open.
  const auto started = clock_type::now();
  auto opening = send("offline_open_account", {{"account", "broken"}});
  // The close must find the open under way (it holds the account gate from its first try).
  const auto deadline = clock_type::now() + std::chrono::seconds(20);
  // `attempts` was reset after u1 opened, so a value above 0 means the open of "broken" has begun.
  // Sending the close earlier could let it reach the gate first.
  while (*attempts == 0 && clock_type::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(*attempts, 1);
  auto closing = send("offline_close_account", json::object());
  ASSERT_EQ(opening.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto opened = opening.get();
  const auto closed = closing.get();
  EXPECT_EQ(opened.value, err("disk gone"));
  EXPECT_EQ(*attempts, 4);
  // Four tries have three pauses between them: 3 × 150 ms = 450 ms. The start time was taken
  // before the command was sent.
  EXPECT_GE(opened.at - started, std::chrono::milliseconds(450));  // three pauses
  EXPECT_EQ(closed.value, ok_null);
  // The gate is free again before the open's answer travels back, so the close's answer may
  // overtake it; what holds is that the close ran only after the open's last try.
  EXPECT_GE(closed.at, last_attempt->load());
  EXPECT_EQ(offline->current(), nullptr);
  // u1's store was stopped for the switch and is not brought back when the new account fails to
  // open.
  EXPECT_TRUE(before->downloader->worker_exited);

  *attempts = 0;
  EXPECT_EQ(call("offline_open_account", {{"account", "flaky"}}), ok_null);
  // The first try fails, one pause follows and the second succeeds, so no third try is made.
  EXPECT_EQ(*attempts, 2);
  ASSERT_TRUE(offline->current());
  EXPECT_EQ(offline->current()->account, "flaky");
}

}  // namespace
