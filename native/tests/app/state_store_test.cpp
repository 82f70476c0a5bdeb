/*
 * Checks how named pieces of state are saved and loaded as `<name>.json` files in the
 * application's roaming folder. The fixture points the roaming folder into a temporary directory
 * of its own, so saves made through the commands and those made by calling `write_state` directly
 * land in the same place and can be read back from disk. A write goes to a temporary file beside
 * the target and is then renamed over it; the later tests stop, break or reorder that sequence to
 * see what is left. Commands answer null or text on success and a plain message on failure, and
 * the tests compare those messages word for word.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fakes/platform_fakes.hpp"
#include "state_store.hpp"
#include "store_commands.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
namespace ss = app::state_store;
using nlohmann::json;

namespace {

std::string slurp(const fs::path &path) {
  const auto bytes = test::read_file(path);
  return {bytes.begin(), bytes.end()};
}

void put_file(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Directory iteration has no defined order, so the names go into a set that can be compared whole.
// The folder must exist, or the iterator throws.
std::set<std::string> names_in(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class StateFiles : public ::testing::Test {
protected:
  // `dir` is declared before `folders`, and `commands` after the three fakes handed to it, so
  // members are built in the order they need one another. Reordering them would break that.
  StateFiles() { folders.roaming = dir / "Roaming"; }
  // Gives the path without creating it. Tests that need the folder before the first save create it
  // themselves.
  fs::path state_dir() const { return dir / "Roaming" / "DoderiZirir" / "state"; }

  test::temp_dir dir;
  fakes::known_folders folders;
  fakes::registry registry;
  fakes::credential_store credentials;
  app::store_commands commands{{.folders = folders, .registry = registry, .credentials = credentials}};
};

}  // namespace

TEST(StateNames, AcceptsLowerCaseDigitsAndHyphensOnly) {
  struct {
    std::string name;
    bool ok;
  } const cases[] = {
      // valid
      {"settings", true},
      {"mini-window", true},
      {"a", true},
      {"0-9", true},
      {"-", true},
      // refused
      {"", false},
      {"Settings", false},
      {"a_b", false},
      {"a.b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"..", false},
      {"\u062a\u0646\u0638\u06cc\u0645", false},
      {"a\nb", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Joins the folder and the name without needing `/f` to exist: `mini-window` gives
    // `/f/mini-window.json`.
    const auto path = ss::state_file_path("/f", c.name);
    if (c.ok) {
      EXPECT_EQ(path.value(), fs::path("/f") / (c.name + ".json"));
    } else {
      // The refused name is repeated unchanged, so the empty name leaves a message ending in the
      // space after the colon.
      EXPECT_EQ(path.error(), "invalid state name: " + c.name);
    }
  }
}

TEST_F(StateFiles, AreTheUsersAloneUnderTheUsualMask) {
  // Under 022 a plain create would give folders 0755 and files 0644, so the tighter modes below
  // must be asked for by the store. The mask belongs to the whole process and is put back before
  // the assertion, which may leave the test early.
  const mode_t old_mask = umask(022);
  const auto saved = commands.state_save({{"name", "queue"}, {"json", "[]"}});
  umask(old_mask);
  ASSERT_TRUE(saved) << saved.error();
  const auto mode = [](const fs::path &path) {
    struct stat st {};
    // Masking with 0777 drops the file type bits. A failed `stat` gives 0, which matches none of
    // the expected modes.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  };
  EXPECT_EQ(mode(dir / "Roaming" / "DoderiZirir"), 0700u);
  EXPECT_EQ(mode(state_dir()), 0700u);
  EXPECT_EQ(mode(state_dir() / "queue.json"), 0600u);
}

TEST_F(StateFiles, SavesAndLoadsTextExactly) {
  EXPECT_EQ(commands.state_load({{"name", "settings"}}).value(), nullptr);  // nothing saved, no folder yet
  // The non-ASCII key would show up a change of encoding or a reformatting of the JSON, since the
  // file is compared byte for byte.
  const std::string text = "{\"theme\":\"dark\",\"\u0646\u0627\u0645\":1}";
  EXPECT_EQ(commands.state_save({{"name", "settings"}, {"json", text}}).value(), nullptr);
  EXPECT_EQ(slurp(state_dir() / "settings.json"), text);
  // The answer is the saved text as a JSON string, not the parsed object, and an argument the
  // command does not know is ignored.
  EXPECT_EQ(commands.state_load({{"name", "settings"}, {"extra", 1}}).value(), text);

  EXPECT_EQ(commands.state_save({{"name", "volume"}, {"json", ""}}).value(), nullptr);
  EXPECT_EQ(commands.state_load({{"name", "volume"}}).value(), "");  // empty, not null
  EXPECT_EQ(names_in(state_dir()), (std::set<std::string>{"settings.json", "volume.json"}));
}

TEST_F(StateFiles, RefusesBadNamesAndArgumentsWithoutTouchingTheDisk) {
  EXPECT_EQ(commands.state_save({{"name", "Bad_Name"}, {"json", "{}"}}).error(),
            "invalid state name: Bad_Name");
  EXPECT_EQ(commands.state_load({{"name", ""}}).error(), "invalid state name: ");
  // Names are checked before any folder is made, so even the refused save has left no roaming
  // folder behind.
  EXPECT_FALSE(fs::exists(dir / "Roaming"));
  EXPECT_EQ(commands.state_save({{"name", "x"}}).error(),
            "invalid args `json` for command `state_save`: command state_save missing required key json");
  EXPECT_EQ(commands.state_load({{"name", 5}}).error(),
            "invalid args `name` for command `state_load`: invalid type: integer `5`, expected a string");

  // Without a roaming folder a load is an error too, unlike a load of a name that was never saved,
  // which answers null.
  folders.roaming.reset();
  EXPECT_EQ(commands.state_load({{"name", "settings"}}).error(), "unknown path");
  EXPECT_EQ(commands.state_save({{"name", "settings"}, {"json", "{}"}}).error(), "unknown path");
}

TEST_F(StateFiles, ReportsUnreadableFiles) {
  fs::create_directories(state_dir());
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the text cannot be
  // decoded.
  put_file(state_dir() / "bad.json", "\xc3\x28");
  EXPECT_EQ(commands.state_load({{"name", "bad"}}).error(), "stream did not contain valid UTF-8");
  fs::create_directory(state_dir() / "dir.json");
  EXPECT_EQ(commands.state_load({{"name", "dir"}}).error(), "Is a directory (os error 21)");
}

TEST_F(StateFiles, TemporaryNamesCarryProcessAndConsecutiveWriteNumbers) {
  std::vector<std::string> temps;
  // The hook runs while the temporary file still has its own name, which is the one moment it can
  // be listed. On the second write `layout.json` is there as well, hence the filter on the ending.
  auto capture = [&] {
    for (const auto &name : names_in(state_dir())) {
      if (name.ends_with(".tmp")) temps.push_back(name);
    }
  };
  ASSERT_TRUE(
      ss::write_state(state_dir(), "layout", "1", ss::next_write_ticket(), {.before_rename = capture}));
  ASSERT_TRUE(
      ss::write_state(state_dir(), "player", "2", ss::next_write_ticket(), {.before_rename = capture}));
  ASSERT_EQ(temps.size(), 2U);
  const std::string prefix = "layout.json." + std::to_string(::getpid()) + ".";
  ASSERT_TRUE(temps[0].starts_with(prefix)) << temps[0];
  // `stoull` stops at the first character that is not a digit, so `7.tmp` reads as 7. The second
  // file must then carry 8: the count runs on across different state names.
  const auto first = std::stoull(temps[0].substr(prefix.size()));
  EXPECT_EQ(temps[1], "player.json." + std::to_string(::getpid()) + "." + std::to_string(first + 1) + ".tmp");
  EXPECT_EQ(names_in(state_dir()), (std::set<std::string>{"layout.json", "player.json"}));
}

TEST_F(StateFiles, CrashBeforeTheMoveLeavesTheOldFileWhole) {
  const auto folder = state_dir();
  ASSERT_TRUE(ss::write_state(folder, "queue", "old", ss::next_write_ticket()));
  // The statement runs in a child process, so `_exit` ends that child alone, without destructors
  // or exit handlers that could tidy up. What it left on disk is then examined from here.
  EXPECT_EXIT((void)ss::write_state(folder, "queue", "new text", ss::next_write_ticket(),
                                    {.before_rename = [] { ::_exit(3); }}),
              ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(slurp(folder / "queue.json"), "old");
  std::vector<std::string> temps;
  for (const auto &name : names_in(folder)) {
    if (name != "queue.json") temps.push_back(name);
  }
  ASSERT_EQ(temps.size(), 1U);
  EXPECT_EQ(slurp(folder / temps[0]), "new text");  // flushed whole before the move
}

TEST_F(StateFiles, FailedMoveKeepsTargetAndTemporaryFile) {
  fs::create_directories(state_dir() / "locked.json" / "inside");  // a target rename cannot replace
  const auto saved = commands.state_save({{"name", "locked"}, {"json", "x"}});
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(state_dir() / "locked.json" / "inside"));
  EXPECT_EQ(names_in(state_dir()).size(), 2U);  // the target and the temporary file
}

TEST_F(StateFiles, LaterIssuedSaveWinsWhicheverFinishesFirst) {
  // Beginning a save fixes its place in the order; calling the returned function finishes it. Here
  // the two are finished in reverse, so the older text arrives last and must not replace the newer
  // one.
  auto first = commands.begin_state_save({{"name", "settings"}, {"json", "first"}});
  auto second = commands.begin_state_save({{"name", "settings"}, {"json", "second"}});
  EXPECT_EQ(second().value(), nullptr);
  EXPECT_EQ(first().value(), nullptr);  // overtaken: dropped, not an error
  EXPECT_EQ(commands.state_load({{"name", "settings"}}).value(), "second");
  EXPECT_EQ(names_in(state_dir()), std::set<std::string>{"settings.json"});

  // Dropping an overtaken save does not block the name: a save begun later still gets written.
  auto third = commands.begin_state_save({{"name", "settings"}, {"json", "third"}});
  EXPECT_EQ(third().value(), nullptr);
  EXPECT_EQ(commands.state_load({{"name", "settings"}}).value(), "third");
}
