/*
 * Drives the command table from a name and JSON arguments to the one answer that comes back. A
 * command has a fixed mode (handler, pool or task), and a body is wrapped as plain, async, begin
 * or deferred; the tests check on which thread each combination runs and how its errors and
 * exceptions reach the caller. The fixture owns the run time and the application, and its helper
 * turns the asynchronous reply into a value to compare. The last test builds its own run time,
 * because it has to stop it while writes are still queued.
 */
#include "commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime.hpp"
#include "shell/args.hpp"

namespace {

using nlohmann::json;

TEST(CommandTable, MatchesEveryNameExactlyAndNothingElse) {
  // The cast relies on the enumerators running without gaps from 0 to command_count - 1. Two
  // commands sharing a name would fail here, since the lookup can return only one of them.
  for (std::size_t i = 0; i < app::command_count; ++i) {
    const auto c = static_cast<app::command>(i);
    SCOPED_TRACE(std::string(app::command_name(c)));
    EXPECT_EQ(app::match_command(app::command_name(c)), c);
  }
  // Near misses in case, blanks and length. The last entry is the 12 letters of a real name plus a
  // NUL; the explicit length 13 keeps that NUL in the string, so a comparison that stopped at it
  // would wrongly match.
  for (const std::string &near : std::vector<std::string>{
           "Device_id", "device_id ", " device_id", "DEVICE_ID", "device_idx", "device_i", "tokens",
           "offline_", "plugin:window|close", "", std::string("offline_wipe\0", 13)}) {
    SCOPED_TRACE(near);
    EXPECT_FALSE(app::match_command(near).has_value());
  }
}

TEST(CommandTable, RunsNineCommandsInTheHandlerAndTheRestAsTasks) {
  // Commands that are neither handler nor pool are counted nowhere, so a new task leaves both sums
  // alone, while moving a command into or out of the handler or the pool changes them.
  std::size_t handler = 0, pool = 0;
  for (std::size_t i = 0; i < app::command_count; ++i) {
    const auto mode = app::command_runs(static_cast<app::command>(i));
    handler += mode == app::runs::handler ? 1 : 0;
    pool += mode == app::runs::pool ? 1 : 0;
  }
  EXPECT_EQ(handler, 9u);
  EXPECT_EQ(pool, 8u);
  EXPECT_EQ(app::command_runs(app::command::offline_playlists), app::runs::task);
  EXPECT_EQ(app::command_runs(app::command::state_save), app::runs::pool);
}

// Every test gets a fresh run time and application, but makes its own table. Bodies capture locals
// of the test by reference, which works because the helper waits for the answer before the test
// goes on.
class Dispatch : public ::testing::Test {
protected:
  void SetUp() override {
    auto built = shell::builder().build(shell::context{});
    // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
    // m_app without a check.
    ASSERT_TRUE(built.has_value());
    m_app = std::move(*built);
  }

  // Invokes `name` and waits for its answer: {"ok": v} or {"err": v}; handled=false → null.
  json call(const app::command_table &table, const std::string &name, json args) {
    // Shared, because the reply may come on another thread and even after the wait below has given
    // up; the promise must still exist then. It takes one value, so a second answer would throw
    // from set_value.
    auto answer = std::make_shared<std::promise<json>>();
    shell::invocation inv{.command = name,
                          .args = std::move(args),
                          .window = "main",
                          .webview = "main",
                          .reply = shell::responder::to([answer](bool ok, json v) {
                            answer->set_value(json{{ok ? "ok" : "err", std::move(v)}});
                          })};
    // Null stands for "not handled" and differs from a body that answered null, which gives {"ok":
    // null}.
    if (!table.handle(*m_app, inv, m_runtime)) return nullptr;
    auto future = answer->get_future();
    // A lost answer becomes a plain string after 5 seconds. It equals none of the expected
    // objects, so the test fails instead of hanging.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "no answer";
    return future.get();
  }

  // Members go in reverse order, so the application is destroyed before the run time.
  app::runtime m_runtime{app::runtime::options{}};
  std::unique_ptr<shell::app> m_app;
};

TEST_F(Dispatch, ReadsArgumentsBeforeTheBodyRunsAndAnswersTheExactTexts) {
  app::command_table table;
  int ran = 0;
  // The reader's error text is passed on unchanged, and `ran` moves only after the argument was
  // accepted.
  table.set(app::command::tray_set_playing, app::plain([&](const json &args) -> app::command_result {
              auto playing = shell::bool_arg(args, "playing", "tray_set_playing");
              if (!playing) return std::unexpected(playing.error());
              ++ran;
              return json(nullptr);
            }));
  table.set(app::command::offline_set_online, app::plain([](const json &args) -> app::command_result {
              auto online = shell::bool_arg(args, "online", "offline_set_online");
              if (!online) return std::unexpected(online.error());
              return json(nullptr);
            }));
  table.set(app::command::dev_access_token,
            app::plain([](const json &) -> app::command_result { return json(nullptr); }));

  struct row {
    const char *name;
    const char *command;
    json args;
    json answer;
  };
  // Empty arguments are spelled json::object(), since an empty json{} would be null and not an
  // object.
  const row cases[] = {
      {"wrong type",
       "tray_set_playing",
       {{"playing", "yes"}},
       {{"err",
         "invalid args `playing` for command `tray_set_playing`: invalid type: string \"yes\", expected a "
         "boolean"}}},
      {"missing key",
       "offline_set_online",
       json::object(),
       {{"err",
         "invalid args `online` for command `offline_set_online`: command offline_set_online missing "
         "required key online"}}},
      {"extra keys ignored", "tray_set_playing", {{"playing", true}, {"extra", 1}}, {{"ok", nullptr}}},
      {"dev token whatever the arguments", "dev_access_token", {{"token", "x"}}, {{"ok", nullptr}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(table, c.command, c.args), c.answer);
  }
  // Two rows call tray_set_playing; only the one with a real boolean gets past the reader, so the
  // count is 1.
  EXPECT_EQ(ran, 1) << "a rejected call must not run the body";
}

// A valid command with no body set and a name that matches no command end the same way: the table
// declines the call and the reply is never used.
TEST_F(Dispatch, NamesWithoutABodyAreNotHandled) {
  app::command_table table;
  EXPECT_EQ(call(table, "offline_playlists", json::object()), nullptr);
  EXPECT_EQ(call(table, "Device_id", json::object()), nullptr);
}

TEST_F(Dispatch, TasksAndPoolBodiesRunOffTheCallingThreadAndFailuresAreOneString) {
  app::command_table table;
  const auto caller = std::this_thread::get_id();
  // Written by the bodies on other threads and read without a lock. That is sound because the
  // answer passes through a promise, so each write happens before the read that follows the call.
  std::thread::id task_thread, pool_thread;
  table.set(app::command::offline_usage, app::plain([&](const json &) -> app::command_result {
              task_thread = std::this_thread::get_id();
              return std::unexpected(std::string("offline-unavailable"));
            }));
  table.set(app::command::state_load, app::plain([&](const json &) -> app::command_result {
              pool_thread = std::this_thread::get_id();
              return json("stored");
            }));
  table.set(app::command::offline_playlists,
            app::async_body([](const app::command_call &) -> asio::awaitable<app::command_result> {
              co_return json::array();
            }));
  // The answers come first because they prove the bodies ran: an id that was never set would also
  // differ from the caller's.
  EXPECT_EQ(call(table, "offline_usage", json::object()), (json{{"err", "offline-unavailable"}}));
  EXPECT_EQ(call(table, "state_load", {{"name", "settings"}}), (json{{"ok", "stored"}}));
  EXPECT_EQ(call(table, "offline_playlists", json::object()), (json{{"ok", json::array()}}));
  EXPECT_NE(task_thread, caller);
  EXPECT_NE(pool_thread, caller);
  // Blocking work has threads of its own, so a slow disk does not hold up the tasks.
  EXPECT_NE(pool_thread, task_thread);
}

TEST_F(Dispatch, ABodyThatThrowsFailsOnlyItsOwnCall) {
  app::command_table table;
  // One exception is raised at each stage where foreign code runs: plain bodies in all three
  // modes, the begin step, the job it returns, and a coroutine. Each must become an error answer
  // to its own call.
  const auto throwing =
      app::plain([](const json &) -> app::command_result { throw std::runtime_error("disk went away"); });
  table.set(app::command::state_save, throwing);     // on the blocking pool
  table.set(app::command::offline_usage, throwing);  // a task on the run time
  table.set(app::command::tokens_set, app::begin_body([](const app::command_call &) -> app::command_job {
              return []() -> app::command_result { throw std::runtime_error("disk went away"); };
            }));  // ordered on arrival, run on the pool
  table.set(app::command::tokens_clear, app::begin_body([](const app::command_call &) -> app::command_job {
              throw std::runtime_error("disk went away");
            }));                                 // throws while taking its place, in the handler
  table.set(app::command::device_id, throwing);  // in the handler
  table.set(app::command::offline_playlists,
            app::async_body([](const app::command_call &) -> asio::awaitable<app::command_result> {
              throw std::runtime_error("disk went away");
              // Never reached, but the co_return is what makes this lambda a coroutine. Without it
              // the exception would leave the plain call and not come through the awaitable.
              co_return json(nullptr);
            }));  // a coroutine on the run time
  table.set(app::command::state_load,
            app::plain([](const json &) -> app::command_result { return json("x"); }));
  for (const char *name :
       {"state_save", "offline_usage", "tokens_set", "tokens_clear", "device_id", "offline_playlists"}) {
    SCOPED_TRACE(name);
    const json answer = call(table, name, json::object());
    // `contains` is false for a null or a string, so an unhandled call or a timeout stops here
    // before the member is read.
    ASSERT_TRUE(answer.contains("err")) << answer;
    EXPECT_NE(answer["err"].get<std::string>().find("disk went away"), std::string::npos);
  }
  EXPECT_EQ(call(table, "state_load", json::object()), (json{{"ok", "x"}}));  // the pool still works
}

TEST_F(Dispatch, OrderedPoolBodiesTakeTheirPlaceOnArrivalAndAnswerFromThePool) {
  app::command_table table;
  const auto caller = std::this_thread::get_id();
  std::vector<std::string> arrived;  // written only by the calling thread
  // Atomic because the job sets it from a pool thread, unlike `arrived`, which the begin step
  // fills on the calling thread.
  std::atomic<bool> job_on_caller = false;
  std::atomic<bool> begun_elsewhere = false;
  table.set(app::command::state_save, app::begin_body([&](const app::command_call &c) -> app::command_job {
              arrived.push_back(c.args.at("name").get<std::string>());
              if (std::this_thread::get_id() != caller) begun_elsewhere = true;
              // The job outlives the begin step that returns it. The references lead to locals of
              // the test, and the caller's id is copied.
              return [&, caller]() -> app::command_result {
                if (std::this_thread::get_id() == caller) job_on_caller = true;
                return json(nullptr);
              };
            }));
  // A begin body answers nothing when the table runs the command elsewhere than the pool.
  table.set(app::command::device_id, app::begin_body([](const app::command_call &) -> app::command_job {
              return [] { return app::command_result(json("never")); };
            }));
  EXPECT_EQ(call(table, "state_save", {{"name", "a"}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(call(table, "state_save", {{"name", "b"}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(arrived, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(begun_elsewhere) << "the ticket is taken in the handler";
  EXPECT_FALSE(job_on_caller) << "the job runs on the pool";
  // device_id belongs to the handler, so a begin body there counts as not handled and gives null.
  EXPECT_EQ(call(table, "device_id", json::object()), nullptr);
}

// A handler body that waits on the main loop (a D-Bus call) returns at once and answers when
// its wait is over; the handler is free meanwhile.
TEST_F(Dispatch, DeferredHandlerBodiesAnswerLater) {
  app::command_table table;
  std::function<void(app::command_result)> later;
  table.set(
      app::command::notify_toast,
      app::deferred_body([&](const app::command_call &c, std::function<void(app::command_result)> answer) {
        // Answering before the body returns is allowed too; this failure reaches the reply from
        // inside the handler.
        if (c.args.contains("fail")) return answer(std::unexpected(std::string("no service")));
        later = std::move(answer);
      }));
  // Only where the table runs the command in the handler.
  table.set(app::command::state_load,
            app::deferred_body([](const app::command_call &, std::function<void(app::command_result)>) {}));
  EXPECT_EQ(call(table, "notify_toast", {{"fail", true}}), (json{{"err", "no service"}}));

  std::optional<json> answered;
  // Built by hand because the helper would block this thread, and this thread is the one that has
  // to call `later`.
  shell::invocation inv{.command = "notify_toast",
                        .args = json::object(),
                        .window = "main",
                        .webview = "main",
                        .reply = shell::responder::to([&](bool ok, json v) {
                          answered = json{{ok ? "ok" : "err", v}};
                        })};
  ASSERT_TRUE(table.handle(*m_app, inv, m_runtime));
  EXPECT_FALSE(answered.has_value());
  ASSERT_TRUE(later);
  // The reply runs inside this call, on this thread, so `answered` can be read on the next line
  // without waiting.
  later(json(nullptr));
  EXPECT_EQ(answered, (json{{"ok", nullptr}}));
  // state_load runs on the pool, where a deferred body is not accepted.
  EXPECT_EQ(call(table, "state_load", json::object()), nullptr);
}

// What the page wrote before the exit lands, also what the pool had not started yet: the
// run time lets the writes through before it stops the pool.
TEST(RuntimeStop, FinishesQueuedWritesFirst) {
  auto built = shell::builder().build(shell::context{});
  ASSERT_TRUE(built.has_value());
  // With a single blocking thread the writes run one after another, so while the first one waits
  // the other 19 are queued.
  app::runtime rt(app::runtime::options{.workers = 1, .blocking = 1});
  app::command_table table;
  std::atomic<int> written = 0;
  table.set(app::command::state_save, app::begin_body([&](const app::command_call &) -> app::command_job {
              return [&]() -> app::command_result {
                // The first write holds the pool's one thread until the exit has begun; each
                // takes as long as a slow disk would.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                // Only the first write waits here, as `written` is 0 just for it. The deadline
                // lets it go on after 5 seconds if stopping never shows, so the test cannot hang.
                while (written == 0 && !rt.stopping() && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++written;
                return json(nullptr);
              };
            }));
  for (int i = 0; i < 20; ++i) {
    // The replies are dropped and nothing waits for them, so the loop queues all 20 writes at
    // once.
    shell::invocation inv{.command = "state_save",
                          .args = json::object(),
                          .window = "main",
                          .webview = "main",
                          .reply = shell::responder::to([](bool, json) {})};
    ASSERT_TRUE(table.handle(**built, inv, rt));
  }
  // Must return only after every accepted write has ended, since the count is read right after it.
  // `rt`, `table` and `written` are all still alive here, as the jobs use them.
  rt.stop();
  EXPECT_EQ(written, 20);
}

}  // namespace
