#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support.hpp"

namespace {

TEST(SingleInstance, ASecondStartHandsOverItsArgumentsAndFolder) {
  const test::temp_dir dir;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<shell::handover> received;
  shell::single_instance::outcome first_outcome{}, second_outcome{};

  auto first = shell::single_instance::acquire(
      dir.path(), "org.example.app-sic", {.args = {"app"}, .cwd = "/"},
      [&](shell::handover h) {
        const std::lock_guard lock(mutex);
        received.push_back(std::move(h));
        arrived.notify_all();
      },
      first_outcome);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first_outcome, shell::single_instance::outcome::primary);

  auto second = shell::single_instance::acquire(
      dir.path(), "org.example.app-sic", {.args = {"app", "doderizirir://x"}, .cwd = "/tmp/work"},
      [](shell::handover) { FAIL() << "the second start must not listen"; }, second_outcome);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second_outcome, shell::single_instance::outcome::handed_over);

  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"app", "doderizirir://x"}));
  EXPECT_EQ(received[0].cwd, "/tmp/work");
}

TEST(SingleInstance, TheNameIsFreeOnceTheRunningInstanceLetsGo) {
  const test::temp_dir dir;
  shell::single_instance::outcome outcome{};
  auto first = shell::single_instance::acquire(
      dir.path(), "n", {}, [](shell::handover) {}, outcome);
  ASSERT_TRUE(first.has_value());
  (*first)->release();
  auto again = shell::single_instance::acquire(
      dir.path(), "n", {}, [](shell::handover) {}, outcome);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(outcome, shell::single_instance::outcome::primary);
}

}  // namespace
