/*
 * Runs the store commands for the device's id and hardware against fakes for the folders, the
 * registry and the credentials. The id comes from a JSON file in the product's roaming folder, the
 * hardware texts from two registry values. Content that cannot be used gives null, while a missing
 * folder, bytes that are not UTF-8 or a failed delete give an error text. The commands see the
 * fakes as they are at the time of each call, so a test may change them between calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device_identity.hpp"
#include "fakes/platform_fakes.hpp"
#include "store_commands.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::registry_hive;

namespace {

constexpr const char *bios = "HARDWARE\\DESCRIPTION\\System\\BIOS";

// `commands` is declared last because it is built from the fakes above it. The constructor's body
// sets the roaming folder only after that, which works because the path is looked up on each call.
class DeviceIdentity : public ::testing::Test {
protected:
  DeviceIdentity() {
    folders.roaming = dir.path();
    fs::create_directories(product());
  }
  fs::path product() const { return dir / "DoderiZirir"; }
  // Writes the bytes unchanged, with no newline added, and replaces what an earlier case left.
  void device_file(const std::string &text) {
    std::ofstream(product() / "device.json", std::ios::binary) << text;
  }

  test::temp_dir dir;
  fakes::known_folders folders;
  fakes::registry registry;
  fakes::credential_store credentials;
  app::store_commands commands{{.folders = folders, .registry = registry, .credentials = credentials}};
};

}  // namespace

TEST_F(DeviceIdentity, ReadsOnlyANonEmptyStringDeviceId) {
  // None of these files is an error: a wrong type, an empty id, broken JSON or trailing text all
  // read as "no id". White space around the value is accepted, a byte-order mark is not.
  struct {
    const char *name;
    std::string file;
    json expected;
  } const cases[] = {
      {"string", R"({"device_id":"abc","other":1})", "abc"},
      {"surrounding white space", " \n{\"device_id\":\"x\"}\t\n", "x"},
      {"empty string", R"({"device_id":""})", nullptr},
      {"number", R"({"device_id":5})", nullptr},
      {"missing member", R"({"id":"abc"})", nullptr},
      {"top-level array", R"(["abc"])", nullptr},
      {"not json", "device_id=abc", nullptr},
      {"text after the value", R"({"device_id":"abc"} x)", nullptr},
      {"empty file", "", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{\"device_id\":\"abc\"}", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    device_file(c.file);
    EXPECT_EQ(commands.device_id({}).value(), c.expected);
  }
  // The JSON is well formed apart from one byte that is not UTF-8, and this case is reported as an
  // error instead of null.
  device_file("{\"device_id\":\"\xff\"}");
  EXPECT_EQ(commands.device_id({}).error(), "stream did not contain valid UTF-8");
}

TEST_F(DeviceIdentity, ForgetDeletesTheFileAndIsRepeatable) {
  device_file(R"({"device_id":"abc"})");
  EXPECT_EQ(commands.device_id_forget({}).value(), nullptr);
  EXPECT_FALSE(fs::exists(product() / "device.json"));
  EXPECT_EQ(commands.device_id({}).value(), nullptr);
  // The file is already gone, and deleting it again still succeeds.
  EXPECT_EQ(commands.device_id_forget({}).value(), nullptr);

  // A folder that is not empty takes the file's place, so the delete fails and the system's own
  // text reaches the caller.
  fs::create_directories(product() / "device.json" / "inside");
  EXPECT_EQ(commands.device_id_forget({}).error(), "Is a directory (os error 21)");

  // Without a roaming folder there is no path to look at, which is an error and not a missing id.
  folders.roaming.reset();
  EXPECT_EQ(commands.device_id({}).error(), "unknown path");
  EXPECT_EQ(commands.device_id_forget({}).error(), "unknown path");
}

TEST_F(DeviceIdentity, HardwareIsTrimmedBiosTextOrNull) {
  EXPECT_EQ(commands.device_hardware({}).value(), (json{{"brand", nullptr}, {"model", nullptr}}));  // no key

  // The no-break space is trimmed like the blank and the tab, and a value of blanks alone counts
  // as absent.
  registry.put(registry_hive::local_machine, bios, "SystemManufacturer", std::string(" \u00a0Maker Inc.\t "));
  registry.put(registry_hive::local_machine, bios, "SystemProductName", std::string("   "));
  EXPECT_EQ(commands.device_hardware({}).value(), (json{{"brand", "Maker Inc."}, {"model", nullptr}}));
  EXPECT_EQ(commands.device_hardware({}).value().dump(), R"({"brand":"Maker Inc.","model":null})");

  // The length 12 covers "Model 7", a NUL and "junk"; the text ends at the NUL. On the next line a
  // binary value takes the place of the text and is not read as one.
  registry.put(registry_hive::local_machine, bios, "SystemProductName", std::string("Model 7\0junk", 12));
  registry.put(registry_hive::local_machine, bios, "SystemManufacturer", std::vector<std::uint8_t>{'A', 'B'});
  EXPECT_EQ(commands.device_hardware({}).value(), (json{{"brand", nullptr}, {"model", "Model 7"}}));

  // A refused read never turns into an error of the command, and the other value is still
  // delivered.
  registry.fail_next({.kind = platform::error_kind::access_denied, .message = "denied"});
  EXPECT_EQ(commands.device_hardware({}).value(), (json{{"brand", nullptr}, {"model", "Model 7"}}));
}

TEST_F(DeviceIdentity, DevAccessTokenIsAlwaysNull) {
  EXPECT_EQ(commands.dev_access_token({}).value(), nullptr);
  EXPECT_EQ(commands.dev_access_token({{"token", "abc"}}).value(), nullptr);
}

TEST(SystemStoreCommands, AreWiredToThisMachinesFacilities) {
  // Builds the store on the real facilities, then asks only for an answer that does not depend on
  // the machine.
  EXPECT_EQ(app::system_store_commands().dev_access_token({}).value(), nullptr);
}
