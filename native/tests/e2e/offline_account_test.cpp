// The real program's offline store, reached from its page: before an account is open, after
// opening one and after closing it again.
#include <gtest/gtest.h>

#include "program_run.hpp"

namespace {

using e2e::json;
using e2e::program_run;

TEST(OfflineAccount, OpenListAndCloseFromThePage) {
  const test::temp_dir home;
  program_run run(home, R"js(
(async () => {
  const out = {};
  out.before = await attempt('offline_playlists', {});
  out.open = await attempt('offline_open_account', { account: 'e2e-user' });
  out.listed = await attempt('offline_playlists', {});
  out.close = await attempt('offline_close_account', {});
  out.after = await attempt('offline_playlists', {});
  report('offline', out);
})();
)js",
                  {});
  const auto out = run.wait_for("offline");
  ASSERT_TRUE(out) << "the page never reported";
  EXPECT_EQ((*out)["before"], (json{{"err", "offline-unavailable"}}));
  EXPECT_EQ((*out)["open"], (json{{"ok", nullptr}}));
  EXPECT_EQ((*out)["listed"], (json{{"ok", json::array()}}));
  EXPECT_EQ((*out)["close"], (json{{"ok", nullptr}}));
  EXPECT_EQ((*out)["after"], (json{{"err", "offline-unavailable"}}));
}

}  // namespace
