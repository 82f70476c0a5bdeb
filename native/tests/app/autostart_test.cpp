/*
 * Tests switching start-up with the system on and off, and the repair and reading of its entry,
 * against a fake registry. The fixture wires the registry and a replaceable program path into one
 * environment, and the tests then inspect the stored values directly. Failures are injected with
 * fail_next for the registry or by emptying the path for the lookup of the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autostart.hpp"
#include "fakes/platform_fakes.hpp"

namespace as = app::autostart;
using platform::error;
using platform::error_kind;
using platform::registry_hive;
using platform::registry_value;

namespace {

constexpr std::string_view name = "Doderi Zirir";
const std::string exe = "/opt/Doderi Zirir/doderi-zirir";
// The exact bytes expected under the approval key after enabling.
const registry_value approved{std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

class StartWithSystem : public ::testing::Test {
protected:
  // Dereferences the lookup unchecked, so a test may call it only when the entry must exist; `has`
  // is for the other cases.
  registry_value run_value() { return *registry.get(registry_hive::current_user, as::run_key, name); }
  bool has(registry_hive hive, std::string_view key) { return registry.get(hive, key, name).has_value(); }

  // Declared before `env`, which stores its address, and `env` before `helper`, which is built
  // from it; members are initialised in this order.
  fakes::registry registry;
  // Read by the lambda at each call, so a test can change it after the fixture is built.
  std::string path = exe;
  as::environment env{
      .registry = &registry, .exe_path = [this]() -> platform::result<std::string> {
        if (path.empty())
          return std::unexpected(error{.kind = error_kind::not_found, .message = "no such file", .code = 2});
        return path;
      }};
  as::helper helper{{.name = std::string(name), .env = env}};
};

}  // namespace

TEST_F(StartWithSystem, EnablingWritesTheQuotedPathAndTheApprovalTwice) {
  // The second round enables an entry that already exists and must leave the same two values.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(as::set_autostart(env, helper, true));
    EXPECT_EQ(run_value(), registry_value("\"/opt/Doderi Zirir/doderi-zirir\" --minimised"));
    EXPECT_EQ(*registry.get(registry_hive::current_user, as::approved_key, name), approved);
  }
  EXPECT_EQ(as::read_startup_entry(env, name), "\"/opt/Doderi Zirir/doderi-zirir\" --minimised");
}

TEST_F(StartWithSystem, EnablingFailsWithTheRunWriteOrPathLookupButNotTheApproval) {
  // The expected text joins the message and the code: "Access is denied." with 13 ends in "(os
  // error 13)".
  registry.fail_next(error{.kind = error_kind::access_denied, .message = "Access is denied.", .code = 13});
  EXPECT_EQ(as::set_autostart(env, helper, true),
            std::unexpected(std::string("Access is denied. (os error 13)")));
  EXPECT_FALSE(has(registry_hive::current_user, as::run_key));

  path.clear();
  EXPECT_EQ(as::set_autostart(env, helper, true), std::unexpected(std::string("no such file (os error 2)")));
}

TEST_F(StartWithSystem, DisablingRemovesBothRunValuesAndKeepsTheApproval) {
  ASSERT_TRUE(as::set_autostart(env, helper, true));
  // Enabling is not expected to write the machine-wide value, so it is planted by hand to show
  // that disabling clears both hives.
  registry.put(registry_hive::local_machine, std::string(as::run_key), std::string(name),
               registry_value("x"));
  ASSERT_TRUE(as::set_autostart(env, helper, false));
  EXPECT_FALSE(has(registry_hive::current_user, as::run_key));
  EXPECT_FALSE(has(registry_hive::local_machine, as::run_key));
  EXPECT_TRUE(has(registry_hive::current_user, as::approved_key));
}

TEST_F(StartWithSystem, DisablingIgnoresMissingValuesAndARefusedMachineKey) {
  // Nothing has been enabled yet, so there is no value to remove, and that still counts as
  // success.
  EXPECT_TRUE(as::set_autostart(env, helper, false));

  ASSERT_TRUE(as::set_autostart(env, helper, true));
  // One refused registry call must neither fail the disabling nor keep the user's own value from
  // being removed.
  registry.fail_next(error{.kind = error_kind::access_denied, .message = "Access is denied.", .code = 13});
  EXPECT_TRUE(as::set_autostart(env, helper, false));
  EXPECT_FALSE(has(registry_hive::current_user, as::run_key));
}

TEST_F(StartWithSystem, DisablingFailsOnAnyOtherFailure) {
  // Same injection as for the refused key, but with another error kind, which has to reach the
  // caller.
  registry.fail_next(error{.kind = error_kind::io, .message = "disk broke", .code = 5});
  EXPECT_EQ(as::set_autostart(env, helper, false), std::unexpected(std::string("disk broke (os error 5)")));
}

// The program's path contains a space, so without quotes a command line could be split inside it.
// Only the first case may change: the path gains its quotes and the argument after it stays. The
// last case shows that the path is compared with regard to letter case.
TEST_F(StartWithSystem, RepairQuotesOnlyThisProgramsUnquotedEntry) {
  struct {
    const char *name;
    registry_value stored;
    registry_value after;
  } const cases[] = {
      {"unquoted own path", registry_value(exe + " --minimised"),
       registry_value("\"" + exe + "\" --minimised")},
      {"already quoted", registry_value("\"" + exe + "\""), registry_value("\"" + exe + "\"")},
      {"another program", registry_value(std::string("/usr/bin/other --minimised")),
       registry_value(std::string("/usr/bin/other --minimised"))},
      {"empty", registry_value(std::string()), registry_value(std::string())},
      {"not a string", registry_value(std::vector<std::uint8_t>{1, 2}),
       registry_value(std::vector<std::uint8_t>{1, 2})},
      {"prefix differs in letter case", registry_value("/OPT/Doderi Zirir/doderi-zirir"),
       registry_value("/OPT/Doderi Zirir/doderi-zirir")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new value keeps the object's address, so the pointer in `env` stays good while
    // entries from the previous case are gone.
    registry = fakes::registry();
    registry.put(registry_hive::current_user, std::string(as::run_key), std::string(name), c.stored);
    as::repair_startup_entry(env, name);
    EXPECT_EQ(run_value(), c.after);
    // The approval is expected just where the repair rewrote the entry, so an untouched entry must
    // not gain one.
    EXPECT_EQ(has(registry_hive::current_user, as::approved_key), c.stored != c.after);
  }
}

TEST_F(StartWithSystem, RepairNeverCreatesAnEntry) {
  // Runs on an empty registry: a user who never enabled the start must not get it through a
  // repair.
  as::repair_startup_entry(env, name);
  EXPECT_FALSE(has(registry_hive::current_user, as::run_key));
  EXPECT_FALSE(has(registry_hive::current_user, as::approved_key));
}

TEST_F(StartWithSystem, ReadingStopsAtTheFirstZeroUnit) {
  // The length 7 is given because a plain literal would end at the zero, and the test would then
  // store only "abc".
  registry.put(registry_hive::current_user, std::string(as::run_key), std::string(name),
               registry_value(std::string("abc\0def", 7)));
  EXPECT_EQ(as::read_startup_entry(env, name), "abc");
}
