/*
 * Checks that managed state is looked up by its type and that a second value of one type is turned
 * away.
 */
#include <gtest/gtest.h>

#include "shell/app.hpp"

namespace {

struct controls {
  int value = 0;
};
struct offline {};

TEST(ManagedState, IsFoundByTypeAndASecondRegistrationOnTheBuilderStopsTheProcess) {
  shell::builder builder;
  builder.manage(std::make_shared<controls>(controls{7}));
  // The death test runs in a child process, so this builder still holds the 7 that is looked up
  // below.
  EXPECT_DEATH(builder.manage(std::make_shared<controls>()), "already being managed");

  auto built = builder.build(shell::context{});
  ASSERT_TRUE(built.has_value());
  auto &app = **built;
  ASSERT_NE(app.state<controls>(), nullptr);
  EXPECT_EQ(app.state<controls>()->value, 7);
  EXPECT_EQ(app.state<offline>(), nullptr);
  // On the running app a second registration is only answered, not fatal.
  EXPECT_TRUE(app.manage(std::make_shared<offline>()));
  EXPECT_FALSE(app.manage(std::make_shared<offline>()));
}

}  // namespace
