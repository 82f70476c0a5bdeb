// The real program kept running for over a minute while its page makes command round trips
// and makes garbage for the engine's collector: the engine's own clean-up work (collections,
// cache purges) runs on timers well after start, which a short journey never reaches. It
// runs as a test entry of its own beside the other end-to-end tests.
#include <gtest/gtest.h>

#include "program_run.hpp"

namespace {

using e2e::json;
using e2e::program_run;
using namespace std::chrono_literals;

// Runs a second start of the program with the run's home to its end, answering its exit code.
int second_start(const test::temp_dir &home, std::vector<std::string> args) {
  std::vector<std::string> env_text = {
      "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
      "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string()};
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("XAUTHORITY=", 0) == 0 ||
        entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0 ||
        entry.rfind("PATH=", 0) == 0)
      env_text.push_back(entry);
  }
  args.insert(args.begin(), e2e::program);
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, e2e::program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Bursts of round trips (about a second each) with idle gaps of 12 s between them, each burst
// ending in a beat: the time since the first, the round trips so far and the first failures.
// The gaps matter: the engine frees what the messages left in this process on a timer once the
// page has been quiet for a while, which a page that never pauses does not reach.
constexpr const char *round_trips = R"js(
if (!location.hash.startsWith('#mini')) (async () => {
  await invoke('plugin:event|listen', { event: 'deep-link://new-url' });
  const started = performance.now();
  let trips = 0;
  const failures = [];
  for (;;) {
    const burst = performance.now();
    while (performance.now() - burst < 1000) {
      const value = String(trips);
      for (const [cmd, args] of [
        ['plugin:app|version', {}], ['device_id', {}],
        ['state_save', { name: 'soak', json: value }], ['state_load', { name: 'soak' }],
      ]) {
        const r = await attempt(cmd, args);
        if ('err' in r) failures.push([cmd, r.err]);
        else if (cmd === 'state_load' && r.ok !== value) failures.push([cmd, r.ok]);
        trips++;
      }
      const garbage = Array.from({ length: 2000 }, (_, k) => ({ k, text: 'x'.repeat(k % 64) }));
      if (garbage.length !== 2000) failures.push(['garbage', garbage.length]);
    }
    report('beat', { t: performance.now() - started, trips, failures: failures.slice(0, 5) });
    await new Promise((resolve) => setTimeout(resolve, 12000));
  }
})();
)js";

// The end of a program's output, for a failure's message.
std::string last_lines(const std::string &output, std::size_t count = 40) {
  std::size_t at = output.size();
  for (std::size_t n = 0; n <= count && at > 0; ++n) at = output.rfind('\n', at - 1);
  return at == std::string::npos ? output : output.substr(at + 1);
}

TEST(LongRun, TheProgramKeepsAnsweringForAMinute) {
  const test::temp_dir home;
  program_run run(home, round_trips, {});
  // A burst starts every 13 s or so: the sixth ends over a minute into the run.
  ASSERT_TRUE(run.wait_count("beat", 6, 150s)) << "the page stopped answering; the program said:\n"
                                               << last_lines(run.output());
  ASSERT_TRUE(run.alive()) << "the program ended during the run:\n" << last_lines(run.output());
  const auto beats = run.all("beat");
  const json &last = beats.back();
  EXPECT_GE(last["t"].get<double>(), 60000);
  EXPECT_EQ(last["failures"], json::array());
  EXPECT_GT(last["trips"].get<int>(), 100) << "round trips came too slowly";

  // At the end it still takes a second start's link and keeps answering its page.
  EXPECT_EQ(second_start(home, {"doderizirir://album/3"}), 0);
  const auto link = run.wait_for("event", 30s);
  ASSERT_TRUE(link);
  EXPECT_EQ(*link,
            (json{{"event", "deep-link://new-url"}, {"payload", json::array({"doderizirir://album/3"})}}));
  EXPECT_TRUE(run.wait_count("beat", beats.size() + 1, 30s));
  EXPECT_TRUE(run.alive());
}

}  // namespace
