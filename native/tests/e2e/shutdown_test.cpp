// The real program asked to terminate: it ends as a window close ends it, after the writes
// its page had issued are on the disk.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "program_run.hpp"

namespace {

using e2e::program_run;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Shutdown, SigtermEndsTheProgramCleanlyWithEveryIssuedWriteOnDisk) {
  const test::temp_dir home;
  constexpr int saves = 40;
  // Saves not awaited, each slowed to 50 ms: most are still queued when the signal comes. The
  // command answered last runs in the handler, so once it answers every save has been issued.
  program_run run(home, R"js(
(async () => {
  if (sessionStorage.getItem('issued')) return;
  sessionStorage.setItem('issued', '1');
  for (let i = 0; i < 40; i++) attempt('state_save', { name: 'exit-' + i, json: 'saved ' + i });
  await invoke('dev_access_token', {});
  report('issued', true);
})();
)js",
                  {}, {"DZ_TEST_SAVE_DELAY_MS=50"});
  ASSERT_TRUE(run.wait_for("issued")) << "the page never reported";
  const auto status = run.terminate();
  ASSERT_TRUE(status) << "the program did not end on SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "a close ends with 0";

  const fs::path state = home / "config" / "DoderiZirir" / "state";
  int missing = 0;
  for (int i = 0; i < saves; ++i)
    if (read_text(state / ("exit-" + std::to_string(i) + ".json")) != "saved " + std::to_string(i)) ++missing;
  EXPECT_EQ(missing, 0) << "saves issued before the signal were lost";
}

}  // namespace
