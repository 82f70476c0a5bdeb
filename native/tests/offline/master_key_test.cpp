/*
 * Checks how an account's master key file is created, loaded, replaced and cleared, working on
 * real files in a temporary folder. Most cases share a fixture that joins that folder to a fake
 * key protector, which can be told to fail its next call with a chosen code, and a seeded random
 * source. A load opens the file if there is one and otherwise makes a key, so cases load once to
 * set up state and again to observe it. The protector's call count shows whether a load sealed a
 * new key or reused the old one.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "fakes/data_protection_fake.hpp"
#include "offline/crypto/master_key.hpp"
#include "support.hpp"

namespace off = app::offline;
namespace fs = std::filesystem;
using kind = off::master_key_error_kind;

namespace {

class MasterKey : public ::testing::Test {
protected:
  off::master_key_result<off::master_key> load() {
    return off::load_or_create_master_key(key_path, protection, random);
  }

  void write(std::span<const std::uint8_t> bytes) { test::write_file(key_path, bytes); }

  // Declared before key_path, whose initializer uses it; members are initialised in declaration
  // order.
  test::temp_dir dir;
  fs::path key_path = dir / "accounts" / "u3432" / "master.key";
  test::fake_data_protection protection;
  test::seeded_random random{42};
};

}  // namespace

TEST_F(MasterKey, FirstLoadCreatesTheFileAndLaterLoadsReturnTheSameKey) {
  auto created = load();
  ASSERT_TRUE(created.has_value()) << off::display(created.error());
  EXPECT_TRUE(fs::exists(key_path));
  EXPECT_FALSE(fs::exists(key_path.parent_path() / "master.tmp"));
  // Only the sealed form is on disk.
  EXPECT_EQ(test::read_file(key_path), test::fake_data_protection::seal(*created));
  // The mask keeps only the group bits, so a mode of 0640 would fail here and 0600 passes.
  EXPECT_EQ((fs::status(key_path).permissions() & fs::perms::group_all), fs::perms::none);

  auto again = load();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *created);
  // Still 1 after two loads: the second opened the stored key and sealed nothing.
  EXPECT_EQ(protection.protect_calls, 1);
}

TEST_F(MasterKey, EachKindComesFromItsDataProtectionCode) {
  // The low digits alone do not decide the kind: 0x8007000D is unusable while 0x8009000D, with the
  // same ending, is unavailable.
  struct {
    std::uint32_t code;
    kind expected;
  } const cases[] = {
      // refused as damaged data: the store starts afresh
      {0x80090005, kind::unusable},  // NTE_BAD_DATA
      {0x8009200D, kind::unusable},  // CRYPT_E_BAD_MSG
      {0x8009000B, kind::unusable},  // NTE_BAD_KEY_STATE
      {0x8007000D, kind::unusable},  // ERROR_INVALID_DATA as HRESULT
      {0x80070057, kind::unusable},  // E_INVALIDARG
      {0x0000000D, kind::unusable},  // bare Win32 codes are read as HRESULTs
      {0x00000057, kind::unusable},
      // anything else may pass: the open fails and nothing is deleted
      {0x00000000, kind::unavailable},
      {0x80070005, kind::unavailable},  // access denied
      {0x00000005, kind::unavailable},
      {0x8009000D, kind::unavailable},
      {0x80090006, kind::unavailable},
  };
  // The key file must exist first, or the loads below would create a key and never reach the
  // failing unprotect.
  ASSERT_TRUE(load().has_value());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(off::classify_protection_code(c.code), c.expected);
    // The failure is armed for one call, so each round sets it again. The message's trailing space
    // and line break must be trimmed before the code is added: 0x0000000D gives "The system says
    // no. (0x0000000d)".
    protection.fail_next_unprotect({.message = "The system says no. \r\n", .code = c.code});
    auto loaded = load();
    // A failed load leaves the file in place even when the kind is unusable; if it were deleted,
    // the next round would make a new key and succeed.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, c.expected);
    EXPECT_EQ(loaded.error().message, fmt::format("The system says no. (0x{:08x})", c.code));
  }
  protection.fail_next_unprotect({.message = "Access is denied.", .code = 0x80070005});
  EXPECT_EQ(off::display(load().error()), "master key unavailable for now: Access is denied. (0x80070005)");
}

TEST_F(MasterKey, DamagedFilesAreUnusableOrUnreadable) {
  fs::create_directories(key_path.parent_path());
  // An empty file is an error and not the same as a missing one, so no new key is made over it.
  write({});
  EXPECT_EQ(off::display(load().error()), "master key unusable: master key file is empty");

  // Sealed properly, so unprotecting succeeds and it is the size check after it that refuses the
  // 16 bytes.
  const std::array<std::uint8_t, 16> short_key{};
  write(test::fake_data_protection::seal(short_key));
  EXPECT_EQ(off::display(load().error()), "master key unusable: master key has the wrong size");

  const std::array<std::uint8_t, 3> garbage{1, 2, 3};
  write(garbage);
  EXPECT_EQ(load().error().kind, kind::unusable);  // the fake refuses it as invalid data

  fs::remove(key_path);
  fs::create_directory(key_path);  // reading fails, but not because the file is missing
  auto unreadable = load();
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, kind::unreadable);
  EXPECT_EQ(off::display(unreadable.error()), "master key unreadable: Is a directory (os error 21)");
}

TEST_F(MasterKey, ANewKeyThatCannotBeStoredIsUnreadableAndLeavesNoKeyFile) {
  // A failure to seal is reported as unreadable, a kind that the table of unprotect codes never
  // gives.
  protection.fail_next_protect({.message = "Out of memory.", .code = 0x8007000E});
  EXPECT_EQ(off::display(load().error()), "master key unreadable: Out of memory. (0x8007000e)");
  EXPECT_FALSE(fs::exists(key_path));

  // A plain file can take this name only because the failed load above made no folder: sealing
  // comes before folder creation.
  test::write_file(dir / "accounts", {});  // the key's folder cannot be made
  auto blocked = load();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, kind::unreadable);
}

TEST_F(MasterKey, AReplacementIsWrittenWholeBeforeTheOldKeyIsGivenUp) {
  const auto old_key = load().value();
  const auto old_bytes = test::read_file(key_path);
  const auto temporary = key_path.parent_path() / "master.tmp";

  // A temporary file that cannot be written, and a key that cannot be sealed: both fail
  // with the old file untouched, so the store's key in memory still matches the disk.
  fs::create_directory(temporary);
  auto blocked = off::replace_master_key(key_path, protection, random);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, kind::unreadable);
  // Cleared so that the next failure can come only from sealing.
  fs::remove(temporary);
  protection.fail_next_protect({.message = "No.", .code = 0x80070005});
  EXPECT_FALSE(off::replace_master_key(key_path, protection, random).has_value());
  EXPECT_EQ(test::read_file(key_path), old_bytes);
  EXPECT_EQ(load().value(), old_key);

  auto replaced = off::replace_master_key(key_path, protection, random);
  ASSERT_TRUE(replaced.has_value());
  // The random source moves on between calls, so the same seed still yields a different key here.
  EXPECT_NE(*replaced, old_key);
  EXPECT_EQ(load().value(), *replaced);
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(MasterKey, FreshStartClearsFilesButNotFoldersThenANewKeyLoads) {
  const auto account = key_path.parent_path();
  ASSERT_TRUE(load().has_value());
  for (const char *name : {"tracks/a.trx", "tracks/b.trx.part", "images/a", "images/cover-p", "index.sqlite",
                           "index.sqlite-wal", "index.sqlite-shm", "other.txt"}) {
    fs::create_directories((account / name).parent_path());
    test::write_file(account / name, {});
  }
  // Clearing is not recursive: of the three entries in tracks, only this folder is left, with its
  // file intact.
  fs::create_directories(account / "tracks" / "sub");
  test::write_file(account / "tracks" / "sub" / "kept", {});

  ASSERT_TRUE(off::clear_for_fresh_start(account).has_value());
  EXPECT_TRUE(fs::is_empty(account / "images"));
  EXPECT_EQ(std::distance(fs::directory_iterator(account / "tracks"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(account / "tracks" / "sub" / "kept"));
  for (const char *gone : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm", "master.key"}) {
    EXPECT_FALSE(fs::exists(account / gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(account / "other.txt"));
  // Clearing makes no key itself; the count rises only with the load that follows.
  EXPECT_EQ(protection.protect_calls, 1);
  ASSERT_TRUE(load().has_value());
  EXPECT_EQ(protection.protect_calls, 2);  // a new key was made
}

TEST_F(MasterKey, RemoveFileIfPresent) {
  // A missing file counts as success, so callers need not check first.
  EXPECT_TRUE(off::remove_file_if_present(dir / "missing").has_value());
  test::write_file(dir / "present", {});
  EXPECT_TRUE(off::remove_file_if_present(dir / "present").has_value());
  EXPECT_FALSE(fs::exists(dir / "present"));
  // The folder is empty on purpose: std::filesystem::remove would delete it, so the refusal has to
  // come from the function itself.
  fs::create_directories(dir / "folder");
  auto refused = off::remove_file_if_present(dir / "folder");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
}

// Two protectors with separate key files play two users of one machine.
TEST(MasterKeyWithStandIn, RoundTripsAndAnotherUsersFileIsUnusable) {
  test::temp_dir dir;
  platform::file_data_protection mine((dir / "mine" / "user.key").string());
  platform::file_data_protection theirs((dir / "theirs" / "user.key").string());
  const auto key_path = dir / "account" / "master.key";

  auto created = off::load_or_create_master_key(key_path, mine, platform::system_random());
  ASSERT_TRUE(created.has_value()) << off::display(created.error());
  auto again = off::load_or_create_master_key(key_path, mine, platform::system_random());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *created);

  ASSERT_TRUE(theirs.protect(std::array<std::uint8_t, 1>{}).has_value());  // makes their key file
  auto foreign = off::load_or_create_master_key(key_path, theirs, platform::system_random());
  ASSERT_FALSE(foreign.has_value());
  // A file sealed by someone else is classed with damaged data, not as a failure that may pass.
  EXPECT_EQ(foreign.error().kind, kind::unusable);
}
