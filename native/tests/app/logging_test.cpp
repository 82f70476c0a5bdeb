/*
 * Checks the log from the text of one message to the files on disk. Messages are redacted and
 * formatted into a line; a log file appends lines, moves a full file aside under a dated name,
 * prunes old ones and holds lines back while it cannot write. Most file tests pass a clock of
 * their own and a small size limit, so names and rotations can be worked out by hand. The last
 * test covers the process-wide log, which keeps what is logged before its folder is known.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fakes/platform_fakes.hpp"
#include "logging.hpp"
#include "support.hpp"

namespace lg = app::logging;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::string slurp(const fs::path &path) {
  const auto bytes = test::read_file(path);
  return {bytes.begin(), bytes.end()};
}

// A sorted set, so folders can be compared whole, whatever order the system lists them in.
std::set<std::string> names_in(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

void put_file(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A clock that moves one second per reading, so each rotation gets its own name.
lg::clock_fn ticking_clock() {
  // The time is shared, so copies of the clock continue one sequence. It moves before it is
  // returned, so the first reading is 08:00:01.
  auto t = std::make_shared<system_clock::time_point>(sys_days{2025y / 3 / 1} + 8h);
  return [t] { return *t += 1s; };
}

}  // namespace

// Redaction also tidies what it touches: the word becomes "Bearer" with one blank, and blanks
// around a JSON field's colon go. A mobile number is 09 and nine more digits, or the same with +98
// or 0098 for the first 0. It must not run on into further digits, so the twelve in 091234567890
// stay as they are.
TEST(LogRedaction, ReplacesSecretsAndPhonesOnly) {
  struct {
    const char *name;
    std::string input;
    std::string expected;
  } const cases[] = {
      // bearer tokens
      {"lower-case bearer", "Authorization: bearer  abc.DEF-12_3~x", "Authorization: Bearer [redacted]"},
      {"tab and base64 chars", "BEARER\tab+/c=", "Bearer [redacted]"},
      {"unicode white space", "bearer\u00a0tok\u2003bearer\u3000x",
       "Bearer [redacted]\u2003Bearer [redacted]"},
      // JSON fields
      {"json fields", R"({"Access_Token" : "abc", "otp":123456, "name":"ali"})",
       R"({"Access_Token":"[redacted]", "otp":"[redacted]", "name":"ali"})"},
      {"refresh forms", R"({"refreshToken":"a","refresh":"b","token": "c"})",
       R"({"refreshToken":"[redacted]","refresh":"[redacted]","token":"[redacted]"})"},
      {"escaped quote masks up to it", R"({"token":"ab\"cd"})", R"({"token":"[redacted]"cd"})"},
      // query strings
      {"query field", "GET /a?refresh_token=xyz&user=1", "GET /a?refresh_token=[redacted]&user=1"},
      {"otp in query keeps digits out", "?otp=123456 done", "?otp=[redacted] done"},
      {"no word boundary", "mytoken=value", "mytoken=value"},
      {"persian letter is a word character", "\u0627\u0628token=abc", "\u0627\u0628token=abc"},
      {"token before phone", "token=09123456789", "token=[redacted]"},
      // phones
      {"ascii 09", "call 09123456789 now", "call [phone] now"},
      {"+98", "+989123456789", "[phone]"},
      {"0098", "x00989123456789", "x[phone]"},
      {"persian digits", "\u06f0\u06f9\u06f1\u06f2\u06f3\u06f4\u06f5\u06f6\u06f7\u06f8\u06f9", "[phone]"},
      {"persian +98", "+\u06f9\u06f8\u06f9\u06f1\u06f2\u06f3\u06f4\u06f5\u06f6\u06f7\u06f8\u06f9", "[phone]"},
      {"mixed digits", "0912\u06f3456789", "[phone]"},
      // not phones
      {"ten digits", "9123456789", "9123456789"},
      {"split by blanks", "0912 345 6789", "0912 345 6789"},
      {"split by hyphens", "0912-345-6789", "0912-345-6789"},
      {"three digits", "id 123", "id 123"},
      {"twelve digits", "091234567890", "091234567890"},
      {"persian non-phone stays persian", "\u06f1\u06f2\u06f3", "\u06f1\u06f2\u06f3"},
      {"arabic-indic digits", "\u0660\u0669\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669",
       "\u0660\u0669\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669"},
      // malformed input
      {"invalid utf-8", "\xff bearer x", "\ufffd Bearer [redacted]"},
      {"empty", "", ""},
  };
  // Persian digits count as digits when a phone is looked for, but text that is no phone keeps
  // them as written. Bytes that are not UTF-8 come out as U+FFFD and do not stop the masking after
  // them.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lg::redact_log_text(c.input), c.expected);
  }
}

TEST(LogRedaction, NormalisesOnlyPersianDigits) {
  // The Persian 0 and 9 become ASCII, while the Arabic-Indic zero U+0660 and the plus sign stay.
  EXPECT_EQ(lg::normalize_persian_digits("a\u06f0\u06f9\u0660+"), "a09\u0660+");
}

TEST(LogLine, FormatsTimeLevelTargetAndRedactedMessage) {
  // The fraction loses its trailing zeros, and with nothing left the point goes too: 123456700 ns
  // gives .1234567, 500 ms gives .5 and a full second gives no fraction.
  const auto base = sys_days{2025y / 3 / 1} + 8h + 4min + 5s;
  EXPECT_EQ(lg::format_log_line(base + 123456700ns, lg::level::warn, "app_lib", "tray unavailable: no bus"),
            "2025-03-01T08:04:05.1234567Z [WARN] app_lib: tray unavailable: no bus\n");
  EXPECT_EQ(lg::format_log_line(base, lg::level::error, "app_lib::offline", "bearer x"),
            "2025-03-01T08:04:05Z [ERROR] app_lib::offline: Bearer [redacted]\n");
  EXPECT_EQ(lg::format_rfc3339(base + 1ns), "2025-03-01T08:04:05.000000001Z");
  EXPECT_EQ(lg::format_rfc3339(base + 500ms), "2025-03-01T08:04:05.5Z");
}

TEST(LogFile, RotatesAtTheRealSizeLimit) {
  test::temp_dir dir;
  lg::log_file file;
  file.open({.folder = dir.path(), .clock = ticking_clock()});
  // Exactly 1,000 bytes with the newline, which keeps the sums below simple.
  const std::string line = std::string(999, 'x') + "\n";
  for (int i = 0; i < 5242; ++i) file.write(line);  // 5,242,000 bytes: still fits
  EXPECT_EQ(fs::file_size(dir / "tarnel.log"), 5'242'000U);
  EXPECT_EQ(names_in(dir.path()).size(), 1U);

  // The size is checked before writing, so a line is never split: the old file stays at 5,242,000
  // bytes and this line opens the new one.
  file.write(line);  // would make 5,243,000 > 5,242,880
  const auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2U);
  const std::string rotated = *names.rbegin();  // "tarnel.log" sorts first
  // The stamp is the clock's first reading, so none of the writes before the rotation used the
  // clock.
  EXPECT_EQ(rotated, "tarnel_2025-03-01_08-00-01.log");
  EXPECT_EQ(fs::file_size(dir / rotated), 5'242'000U);
  EXPECT_EQ(slurp(dir / "tarnel.log"), line);
}

TEST(LogFile, KeepsTheThreeNewestRotatedFilesAndLeavesOthersAlone) {
  test::temp_dir dir;
  // These three names only resemble rotated files and must survive the pruning.
  put_file(dir / "tarnel_.log", "not rotated: nothing between");
  put_file(dir / "tarnel_0000.log.bak", "backup");
  put_file(dir / "other.log", "other");
  lg::log_file file;
  file.open({.folder = dir.path(), .max_file_size = 100, .clock = ticking_clock()});
  // A line has 61 bytes, and two make 122, over the limit of 100. So each write after the first
  // rotates: 19 rotations, stamped 08-00-01 to 08-00-19, of which the last three remain.
  for (int i = 0; i < 20; ++i) file.write(std::string(60, 'a' + static_cast<char>(i)) + "\n");
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"tarnel.log", "tarnel_2025-03-01_08-00-17.log",
                                   "tarnel_2025-03-01_08-00-18.log", "tarnel_2025-03-01_08-00-19.log",
                                   "tarnel_.log", "tarnel_0000.log.bak", "other.log"}));
  EXPECT_EQ(slurp(dir / "tarnel_2025-03-01_08-00-19.log"), std::string(60, 'a' + 18) + "\n");
  EXPECT_EQ(slurp(dir / "tarnel.log"), std::string(60, 'a' + 19) + "\n");
}

TEST(LogFile, FullFileAtStartRotatesAtOnceAndPrunes) {
  test::temp_dir dir;
  for (const char *stamp : {"2020-01-01_00-00-00", "2020-01-02_00-00-00", "2021-01-01_00-00-00",
                            "2022-01-01_00-00-00", "2023-01-01_00-00-00"}) {
    put_file(dir / (std::string("tarnel_") + stamp + ".log"), stamp);
  }
  // Exactly at the limit of 100. Opening already rotates such a file, before anything is written.
  put_file(dir / "tarnel.log", std::string(100, 'z'));
  // Takes the name the clock will give to the rotation. The older file is moved to .bak and not
  // overwritten.
  put_file(dir / "tarnel_2025-03-01_08-00-01.log", "same name as the next rotation");
  lg::log_file file;
  file.open({.folder = dir.path(), .max_file_size = 100, .clock = ticking_clock()});
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"tarnel.log", "tarnel_2023-01-01_00-00-00.log",
                                   "tarnel_2025-03-01_08-00-01.log", "tarnel_2025-03-01_08-00-01.log.bak"}));
  EXPECT_EQ(slurp(dir / "tarnel_2025-03-01_08-00-01.log"), std::string(100, 'z'));
  EXPECT_EQ(slurp(dir / "tarnel_2025-03-01_08-00-01.log.bak"), "same name as the next rotation");
  // After the rotation at opening, an empty current file is already in place.
  EXPECT_EQ(fs::file_size(dir / "tarnel.log"), 0U);
}

TEST(LogFile, HoldsBackABoundedTailWhileWritesFail) {
  test::temp_dir dir;
  fs::create_directory(dir / "tarnel.log");  // the current file cannot be opened
  lg::log_file file;
  file.open({.folder = dir.path(), .pending_limit = 30});
  // Six lines of 10 bytes make 60, twice the limit of 30. Whole lines are dropped from the front,
  // which leaves d, e and f.
  for (char c : std::string("abcdef")) file.write(std::string(9, c) + "\n");
  EXPECT_EQ(file.pending_bytes(), 30U);  // the three newest lines

  fs::remove(dir / "tarnel.log");
  // The three bytes of "ok" would make 33, so the d line goes first. The write then tries the path
  // again, and the held lines go out before the new one.
  file.write("ok\n");
  // Holding "ok" pushed out the oldest of the three.
  EXPECT_EQ(slurp(dir / "tarnel.log"), "eeeeeeeee\nfffffffff\nok\n");
  EXPECT_EQ(file.pending_bytes(), 0U);
}

// The log tells what the user played and where they went: new files and folders are theirs
// alone, and a file an earlier version left open to others is closed to them.
TEST(LogFile, IsTheUsersAloneUnderTheUsualMask) {
  // Only the permission bits are kept. A path that cannot be read gives 0, which matches none of
  // the expected modes.
  const auto mode = [](const fs::path &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  };
  test::temp_dir dir;
  // Under this mask new folders would normally get 0755 and files 0644, so the tighter modes must
  // come from the log itself. The mask belongs to the process and is put back below.
  const mode_t old_mask = umask(022);
  {
    lg::log_file file;
    file.open({.folder = dir / "DoderiZirir" / "logs"});
    file.write("line\n");
  }
  fs::create_directory(dir / "old");
  put_file(dir / "old" / "tarnel.log", "earlier\n");
  // chmod is not subject to the mask, so the file surely starts out readable by others.
  chmod((dir / "old" / "tarnel.log").c_str(), 0644);
  {
    lg::log_file file;
    file.open({.folder = dir / "old"});
    file.write("line\n");
  }
  umask(old_mask);
  EXPECT_EQ(mode(dir / "DoderiZirir"), 0700u);
  EXPECT_EQ(mode(dir / "DoderiZirir" / "logs"), 0700u);
  EXPECT_EQ(mode(dir / "DoderiZirir" / "logs" / "tarnel.log"), 0600u);
  EXPECT_EQ(mode(dir / "old" / "tarnel.log"), 0600u);
  // Tightening the mode keeps the content, and new lines are appended.
  EXPECT_EQ(slurp(dir / "old" / "tarnel.log"), "earlier\nline\n");
}

TEST(ProcessLog, WritesInfoAndAboveUnderLocalAppData) {
  test::temp_dir dir;
  fakes::known_folders folders;
  folders.env["LOCALAPPDATA"] = dir.path().string();
  // No folder is known yet, so the line is kept and written once init has supplied one.
  lg::log(lg::level::info, "app_lib", "before init");
  lg::init(folders);
  // Debug and trace lie below the level that is written, so neither line may appear in the file.
  lg::log(lg::level::debug, "app_lib", "dropped");
  lg::log(lg::level::trace, "app_lib", "dropped");
  lg::log(lg::level::warn, "app_lib", "tray unavailable: no tray");
  const std::string text = slurp(dir / "DoderiZirir" / "logs" / "tarnel.log");
  EXPECT_NE(text.find(" [INFO] app_lib: before init\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find(" [WARN] app_lib: tray unavailable: no tray\n"), std::string::npos);

  fakes::known_folders empty;
  // Without LOCALAPPDATA the folder is a relative path, not an error.
  EXPECT_EQ(lg::log_folder(empty), fs::path("DoderiZirir") / "logs");
}
