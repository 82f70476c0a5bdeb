/*
 * Checks the file-backed registry and credential store against real files in a temporary folder,
 * and that the message box returns without a display. Tests write through one object and then read
 * the file itself or open a second object on it, so what counts is the state on disk. The damage
 * tests start from a file the store wrote, break one JSON node and put the result back under a
 * live object. Damage to the whole file must block every call, while damage to one entry must
 * still let that entry be removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "fakes/platform_fakes.hpp"
#include "platform/credential_store.hpp"
#include "platform/message_box.hpp"
#include "platform/registry.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using platform::registry_hive;

namespace {
std::string slurp(const fs::path &path) {
  const auto bytes = test::read_file(path);
  return {bytes.begin(), bytes.end()};
}
}  // namespace

TEST(FileRegistry, KeepsTypedValuesAcrossInstancesIgnoringCase) {
  test::temp_dir dir;
  // Nothing here creates the "reg" folder, so the first set has to.
  const platform::file_registry_options options{.file = dir / "reg" / "registry.json",
                                                .firmware_folder = dir / "fw"};
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  {
    // The block ends this instance before the next one opens the same file, so the later reads can
    // only be answered from disk.
    auto reg = platform::make_file_registry(options);
    EXPECT_EQ(reg->get(registry_hive::current_user, run, "App").error().kind,
              platform::error_kind::not_found);
    ASSERT_TRUE(reg->set(registry_hive::current_user, run, "App", std::string("\"/bin/app\" --minimised")));
    // A subkey of `run` with a binary value: both the nesting and the value's type have to survive
    // the file.
    ASSERT_TRUE(reg->set(registry_hive::current_user, run + "\\x", "B", std::vector<std::uint8_t>{2, 0, 0}));
  }
  auto reg = platform::make_file_registry(options);
  // std::get throws on the wrong alternative, so this checks that the value is still text, besides
  // finding it under another case.
  EXPECT_EQ(std::get<std::string>(reg->get(registry_hive::current_user,
                                           "software\\MICROSOFT\\windows\\"
                                           "currentversion\\run",
                                           "app")
                                      .value()),
            "\"/bin/app\" --minimised");
  EXPECT_EQ(
      std::get<std::vector<std::uint8_t>>(reg->get(registry_hive::current_user, run + "\\X", "b").value()),
      (std::vector<std::uint8_t>{2, 0, 0}));
  EXPECT_FALSE(reg->get(registry_hive::local_machine, run, "App"));  // hives are apart
  ASSERT_TRUE(reg->remove(registry_hive::current_user, run, "APP"));
  // Removing a value that is already gone is reported, not passed over as a success.
  EXPECT_EQ(reg->remove(registry_hive::current_user, run, "App").error().kind,
            platform::error_kind::not_found);
  EXPECT_EQ(fs::status(options.file).permissions() & fs::perms::group_all, fs::perms::none);
}

TEST(FileRegistry, AnswersTheBiosKeyFromTheFirmware) {
  test::temp_dir dir;
  fs::create_directory(dir / "fw");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // registry looks for it.
  std::ofstream(dir / "fw" / "sys_vendor") << "  Maker Inc. \n";
  auto reg = platform::make_file_registry({.file = dir / "registry.json", .firmware_folder = dir / "fw"});
  const std::string bios = "HARDWARE\\DESCRIPTION\\System\\BIOS";
  // Only the line end is cut off; the spaces around the name are part of the answer.
  EXPECT_EQ(std::get<std::string>(reg->get(registry_hive::local_machine, bios, "SystemManufacturer").value()),
            "  Maker Inc. ");
  // The folder holds no file for the product name, and that counts as a missing value rather than
  // a failure to read.
  EXPECT_EQ(reg->get(registry_hive::local_machine, bios, "SystemProductName").error().kind,
            platform::error_kind::not_found);
  // The firmware key is read-only, even for a value that does not exist yet.
  EXPECT_EQ(reg->set(registry_hive::local_machine, bios, "SystemProductName", std::string("x")).error().kind,
            platform::error_kind::access_denied);
}

namespace {
// JSON text that nests `depth` arrays, with `inner` at the bottom.
std::string nested(std::size_t depth, const std::string &inner = "1") {
  // For example, nested(2) gives [[1]].
  return std::string(depth, '[') + inner + std::string(depth, ']');
}
}  // namespace

TEST(FileRegistry, ADamagedFileIsAnErrorNotACrash) {
  test::temp_dir dir;
  const auto file = dir / "registry.json";
  // One object serves the whole test while the file changes underneath it, so it has to look at
  // the file again on each call.
  auto reg = platform::make_file_registry({.file = file, .firmware_folder = dir / "fw"});
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const auto put = [&file](const std::string &text) { std::ofstream(file, std::ios::binary) << text; };
  // Generic because get returns a value and the other calls do not. The error is looked at only
  // once the answer is known to have failed.
  const auto damaged = [](const auto &answer) {
    return !answer && answer.error().kind == platform::error_kind::invalid_data;
  };
  ASSERT_TRUE(reg->set(registry_hive::current_user, run, "App", std::string("x")));
  const auto good = nlohmann::json::parse(slurp(file));
  // Keys and names are stored in lower case, so this leads to "App" under `run`. Only a slash
  // separates the steps of a JSON pointer; the backslashes stay inside one step.
  const nlohmann::json::json_pointer stored_value(
      "/HKEY_CURRENT_USER/software\\microsoft\\windows\\currentversion\\run/app");

  // The file as a whole, a hive or a key: every call refuses.
  struct {
    const char *name;
    std::string text;
  } const files[] = {
      {"not JSON", "{\"HKEY_CURRENT_USER\": "},
      {"not a map", "[]"},
      {"hive not a map", R"({"HKEY_CURRENT_USER": 1})"},
      {"key not a map",
       R"({"HKEY_CURRENT_USER": {"software\\microsoft\\windows\\currentversion\\run": "x"}})"},
      {"nested too deep", R"({"HKEY_CURRENT_USER": {"k": {"v": )" + nested(100000) + "}}}"},
  };
  // In the last row the deep nesting sits under a key other than `run`, so the file must be
  // refused as a whole and not just where a call looks.
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    put(f.text);
    EXPECT_TRUE(damaged(reg->get(registry_hive::current_user, run, "App")));
    EXPECT_TRUE(damaged(reg->set(registry_hive::current_user, run, "App", std::string("y"))));
    EXPECT_TRUE(damaged(reg->remove(registry_hive::current_user, run, "App")));
    EXPECT_EQ(slurp(file), f.text) << "a damaged file is left as it is";
  }

  // One value: reading it refuses; a write replaces it whole and a remove takes it away.
  using nlohmann::json;
  // A record is a map with a "type" and a "data" text; each row breaks one part of that.
  struct {
    const char *name;
    json entry;
  } const values[] = {
      {"value not a map", 1},
      {"type not text", {{"type", 5}, {"data", "x"}}},
      {"type unknown", {{"type", "dword"}, {"data", "x"}}},
      {"data not text", {{"type", "string"}, {"data", json::array()}}},
      {"data missing", {{"type", "string"}}},
      {"binary data not hex", {{"type", "binary"}, {"data", "zz"}}},
  };
  for (const auto &v : values) {
    SCOPED_TRACE(v.name);
    // A fresh copy for each row keeps the damage of one row out of the next.
    auto doc = good;
    doc[stored_value] = v.entry;
    put(doc.dump());
    EXPECT_TRUE(damaged(reg->get(registry_hive::current_user, run, "App")));
    ASSERT_TRUE(reg->set(registry_hive::current_user, run, "App", std::string("y")));
    EXPECT_EQ(reg->get(registry_hive::current_user, run, "App").value(), platform::registry_value("y"));
    // The set above has repaired the entry, so the damage is put back for the remove to meet.
    put(doc.dump());
    EXPECT_TRUE(reg->remove(registry_hive::current_user, run, "App"));
  }

  // A name that is not UTF-8 cannot be stored; the file stays readable.
  put(good.dump());
  // JSON text has to be UTF-8, so this name must be refused before the file is rewritten; the read
  // that follows shows the earlier value is still there.
  EXPECT_TRUE(damaged(reg->set(registry_hive::current_user, run, "\xff", std::string("y"))));
  EXPECT_TRUE(reg->get(registry_hive::current_user, run, "App").has_value());
}

TEST(FileCredentialStore, SealsSecretsAndReplacesWholeEntries) {
  test::temp_dir dir;
  // The store is given a pointer to this object, so it is declared first and outlives the store.
  // The failure set further down reaches the store through that pointer.
  fakes::data_protection protection;
  auto store = platform::make_file_credential_store({.file = dir / "creds.json", .protection = &protection});
  const std::string secret_text = "very-secret-token";
  platform::generic_credential c{.target_name = "session.App",
                                 .user_name = "session",
                                 .persistence = platform::credential_persistence::enterprise,
                                 .secret = {secret_text.begin(), secret_text.end()}};
  EXPECT_EQ(store->read("session.App").error().kind, platform::credential_error_kind::not_found);
  ASSERT_TRUE(store->write(c));
  EXPECT_EQ(slurp(dir / "creds.json").find(secret_text), std::string::npos);  // never in the clear
  EXPECT_EQ(fs::status(dir / "creds.json").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);

  auto again = platform::make_file_credential_store({.file = dir / "creds.json", .protection = &protection});
  // A second store on the same file finds the entry under another case, with all its fields
  // intact.
  const auto read = again->read("SESSION.app").value();
  EXPECT_EQ(read.user_name, "session");
  EXPECT_EQ(read.persistence, platform::credential_persistence::enterprise);
  EXPECT_EQ(read.secret, c.secret);

  // One byte over the limit. The write must fail without touching the stored entry, which the size
  // check further down confirms.
  c.secret.assign(platform::max_credential_secret + 1, 'x');
  EXPECT_EQ(store->write(c).error().kind, platform::credential_error_kind::invalid_parameter);
  protection.fail = platform::protection_failure{.message = "key unavailable", .code = 0x80070005};
  const auto failed = store->read("session.App");
  EXPECT_EQ(failed.error().kind, platform::credential_error_kind::other);
  // The code comes out as the low part of the one set above: 0x80070005 is read back as 5.
  EXPECT_EQ(failed.error().code, 5U);
  protection.fail.reset();
  EXPECT_EQ(store->read("session.App").value().secret.size(), secret_text.size());  // refused write left it

  ASSERT_TRUE(store->remove("session.app"));
  EXPECT_EQ(store->remove("session.App").error().kind, platform::credential_error_kind::not_found);
}

TEST(FileCredentialStore, WorksWithTheSystemSealing) {
  test::temp_dir dir;
  // Neither the "keys" folder nor the key file exists yet; the first sealing has to manage without
  // them.
  platform::file_data_protection protection((dir / "keys" / "user.key").string());
  auto store = platform::make_file_credential_store({.file = dir / "creds.json", .protection = &protection});
  const std::string secret_text = "{\"access\":\"abc\"}";
  ASSERT_TRUE(store->write({.target_name = "t", .secret = {secret_text.begin(), secret_text.end()}}));
  // Looks for a fragment because the whole secret holds quotes. JSON would escape those, and a
  // search for the full text would then miss a secret stored in the clear.
  EXPECT_EQ(slurp(dir / "creds.json").find("abc"), std::string::npos);
  const auto secret = store->read("t").value().secret;
  EXPECT_EQ(std::string(secret.begin(), secret.end()), secret_text);
}

TEST(FileCredentialStore, ADamagedFileIsAnErrorNotACrash) {
  test::temp_dir dir;
  fakes::data_protection protection;
  const auto file = dir / "creds.json";
  auto store = platform::make_file_credential_store({.file = file, .protection = &protection});
  const auto put = [&file](const nlohmann::json &doc) {
    std::ofstream(file, std::ios::binary) << doc.dump();
  };
  const auto is_damage = [](const auto &answer) {
    return !answer && answer.error().kind == platform::credential_error_kind::other &&
           answer.error().code == 13;  // ERROR_INVALID_DATA
  };
  const platform::generic_credential c{.target_name = "t", .secret = {1, 2}};
  // Lets the store write the file itself, so that each damaged document differs from a good one in
  // a single place.
  ASSERT_TRUE(store->write(c));
  const auto good = nlohmann::json::parse(slurp(file));

  // The table of targets itself: every call refuses.
  put({{"generic", nlohmann::json::array()}});
  EXPECT_TRUE(is_damage(store->read("t")));
  EXPECT_TRUE(is_damage(store->write(c)));
  EXPECT_TRUE(is_damage(store->remove("t")));

  // One entry: reading it refuses; a write or remove still replaces it whole.
  struct {
    const char *name;
    nlohmann::json::json_pointer at;
    nlohmann::json value;
  } const entries[] = {
      {"entry not a map", nlohmann::json::json_pointer("/generic/t"), 1},
      {"sealed not text", nlohmann::json::json_pointer("/generic/t/sealed"), 5},
      {"user not text", nlohmann::json::json_pointer("/generic/t/user"), nlohmann::json::array()},
  };
  for (const auto &e : entries) {
    SCOPED_TRACE(e.name);
    auto doc = good;
    doc[e.at] = e.value;
    put(doc);
    EXPECT_TRUE(is_damage(store->read("t")));
    // Removing the entry must not depend on being able to read it.
    EXPECT_TRUE(store->remove("t"));
  }

  // Nesting deep enough to overflow a recursive copy or writer is refused before parsing;
  // nesting a record could plausibly have is not.
  std::ofstream(file, std::ios::binary) << R"({"generic": {"t": )" << nested(100000) << "}}";
  // Unlike a single bad entry, this refuses the write as well, although the nesting sits under the
  // very target being replaced.
  EXPECT_TRUE(is_damage(store->read("t")));
  EXPECT_TRUE(is_damage(store->write(c)));
  std::ofstream(file, std::ios::binary) << R"({"generic": {"u": )" << nested(60) << "}}";
  // The 60 levels belong to another target, "u", so the write has to carry them over while it adds
  // "t".
  EXPECT_TRUE(store->write(c));
  EXPECT_TRUE(store->read("t"));

  // A target name that is not UTF-8 is refused as the system refuses a bad parameter.
  EXPECT_EQ(store->write({.target_name = "\xff", .secret = {1}}).error().kind,
            platform::credential_error_kind::invalid_parameter);
}

TEST(SystemMessageBox, ReturnsAtOnceWithoutADisplay) {
  // No GTK display is open in this process: the box must not wait for a loop that never runs.
  platform::system_message_box().show({.caption = "caption", .text = "text"});
  // Getting here is the whole check: a box that waited would hang the test instead of failing an
  // expectation.
  SUCCEED();
}
