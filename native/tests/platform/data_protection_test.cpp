#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/data_protection.hpp"
#include "support.hpp"

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

class DataProtection : public ::testing::Test {
protected:
  test::temp_dir dir;
  std::string key_path = (dir / "keys" / "user.key").string();
};

TEST_F(DataProtection, RoundTripsAndCreatesAPrivateKeyFile) {
  platform::file_data_protection dp(key_path);
  const auto secret = bytes("thirty-two bytes of master key!!");
  auto blob = dp.protect(secret);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(std::search(blob->begin(), blob->end(), secret.begin(), secret.end()), blob->end());

  struct stat st {};
  ASSERT_EQ(::stat(key_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second instance (a later run) reads the same key.
  platform::file_data_protection later(key_path);
  auto plain = later.unprotect(*blob);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, secret);
}

TEST_F(DataProtection, RefusesDamagedForeignAndUnreadableInputsWithDistinctCodes) {
  platform::file_data_protection dp(key_path);
  auto blob = dp.protect(bytes("secret")).value();

  auto flipped = blob;
  flipped.back() ^= 1;
  EXPECT_EQ(dp.unprotect(flipped).error().code, platform::protection_code::bad_data);
  EXPECT_EQ(dp.unprotect(bytes("not a blob at all, just text")).error().code,
            platform::protection_code::invalid_data);
  EXPECT_EQ(dp.unprotect({}).error().code, platform::protection_code::invalid_data);

  // Another user's key (here: another key file) cannot open it.
  platform::file_data_protection other((dir / "other.key").string());
  ASSERT_TRUE(other.protect(bytes("x")).has_value());
  EXPECT_EQ(other.unprotect(blob).error().code, platform::protection_code::bad_data);

  // A key file that others can read is refused rather than used.
  ::chmod(key_path.c_str(), 0644);
  platform::file_data_protection loose(key_path);
  EXPECT_EQ(loose.unprotect(blob).error().code, platform::protection_code::access_denied);
}

TEST_F(DataProtection, UnprotectNeverCreatesAKey) {
  platform::file_data_protection dp(key_path);
  EXPECT_EQ(dp.unprotect(std::vector<std::uint8_t>(64, 'D')).error().code,
            platform::protection_code::invalid_data);
  std::vector<std::uint8_t> shaped = {'D', 'P', 'B', '1'};
  shaped.resize(64);
  EXPECT_EQ(dp.unprotect(shaped).error().code, platform::protection_code::access_denied);
  EXPECT_FALSE(std::filesystem::exists(key_path));
}

}  // namespace
