#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

// The stand-ins keep tokens and settings in these files: under the usual umask, what is made
// here is the user's alone, and folders the user had already keep their mode.
TEST(ReplaceFile, MakesTheFileAndItsMissingFoldersPrivate) {
  const test::temp_dir dir;
  const mode_t old_mask = umask(022);
  fs::create_directory(dir / "home");
  chmod((dir / "home").c_str(), 0755);
  const auto made = platform::replace_file(dir / "home" / "a" / "b" / "store.json", "{}");
  umask(old_mask);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(mode_of(dir / "home"), 0755u);
  EXPECT_EQ(mode_of(dir / "home" / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "home" / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(dir / "home" / "a" / "b" / "store.json"), 0600u);

  // A file where a folder belongs is an error, not a success.
  EXPECT_FALSE(platform::replace_file(dir / "home" / "a" / "b" / "store.json" / "x.json", "{}"));
}
