// This machine's installer: a package unpacks into its version folder and becomes current;
// a hostile package is refused with nothing installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fakes/update_fixtures.hpp"
#include "platform/installer.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using entry = test::package_entry;
using kind = test::package_entry::kind;

constexpr const char *program = "doderi-zirir";

class Installer : public ::testing::Test {
protected:
  fs::path root() const { return dir / "install"; }
  fs::path package() const { return dir / "package.tar.gz"; }
  std::shared_ptr<platform::installer> installer() const {
    platform::folder_installer_options options;
    options.root = root();
    options.program = program;
    return platform::make_folder_installer(options);
  }
  platform::result<platform::installed_program> install(const std::vector<entry> &entries,
                                                        std::string_view version = "1.0.2") {
    test::write_package(package(), entries);
    return installer()->install(package(), version, platform::install_mode::passive);
  }
  static std::string slurp(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // What is under the root, apart from the versions named.
  std::vector<std::string> names_under_root() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(root(), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  test::temp_dir dir;
};

const std::vector<entry> good_package = {
    {.name = "./", .type = kind::folder, .content = "", .mode = 0755},
    {.name = "./doderi-zirir", .type = kind::file, .content = "#!/bin/sh\necho new\n", .mode = 06755},
    {.name = "./webext/libshell_webext.so", .type = kind::file, .content = "ELF", .mode = 0666},
    {.name = "./share/icons", .type = kind::folder, .content = "", .mode = 0755},
    {.name = "./share/icons/app.png", .type = kind::file, .content = "PNG", .mode = 0644},
    {.name = "./share/default.png", .type = kind::link, .content = "icons/app.png", .mode = 0777},
};

TEST_F(Installer, UnpacksThePackageIntoItsVersionFolderAndMakesItCurrent) {
  auto installed = install(good_package);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(installed->folder, root() / "1.0.2");
  EXPECT_EQ(installed->program, root() / "1.0.2" / program);
  EXPECT_EQ(slurp(installed->program), "#!/bin/sh\necho new\n");
  EXPECT_EQ(slurp(installed->folder / "share" / "default.png"), "PNG");
  EXPECT_EQ(fs::read_symlink(root() / "current"), "1.0.2");

  struct stat info {};
  ASSERT_EQ(::stat(installed->program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-id bits are dropped, the program stays executable";
  ASSERT_EQ(::stat((installed->folder / "webext" / "libshell_webext.so").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "group and other write are dropped";
  EXPECT_EQ(names_under_root(), (std::vector<std::string>{"1.0.2", "current"})) << "no work folder is left";
}

TEST_F(Installer, ANewerInstallReplacesTheCurrentOneAndRemovesOlderVersions) {
  ASSERT_TRUE(install(good_package, "1.0.2").has_value());
  ASSERT_TRUE(install(good_package, "1.0.3").has_value());
  EXPECT_EQ(fs::read_symlink(root() / "current"), "1.0.3");
  // This test's process does not run from the root, so no older version is kept.
  EXPECT_EQ(names_under_root(), (std::vector<std::string>{"1.0.3", "current"}));
}

TEST_F(Installer, RefusesHostilePackagesAndInstallsNothing) {
  const entry exe{.name = "doderi-zirir", .type = kind::file, .content = "#!/bin/sh\n", .mode = 0755};
  struct row {
    const char *name;
    std::vector<entry> entries;
  };
  const row cases[] = {
      {"absolute name", {exe, {.name = "/tmp/evil", .type = kind::file, .content = "x", .mode = 0644}}},
      {"dot-dot component", {exe, {.name = "../evil", .type = kind::file, .content = "x", .mode = 0644}}},
      {"dot-dot deeper", {exe, {.name = "a/../../evil", .type = kind::file, .content = "x", .mode = 0644}}},
      {"absolute link",
       {exe, {.name = "passwd", .type = kind::link, .content = "/etc/passwd", .mode = 0777}}},
      {"link leading up", {exe, {.name = "a/up", .type = kind::link, .content = "../../x", .mode = 0777}}},
      {"chain of links leading up",
       {exe,
        {.name = "self", .type = kind::link, .content = ".", .mode = 0777},
        {.name = "up", .type = kind::link, .content = "self/..", .mode = 0777}}},
      {"write through a link",
       {exe,
        {.name = "sub", .type = kind::folder, .content = "", .mode = 0755},
        {.name = "via", .type = kind::link, .content = "sub", .mode = 0777},
        {.name = "via/file", .type = kind::file, .content = "x", .mode = 0644}}},
      {"hard link",
       {exe, {.name = "copy", .type = kind::hard_link, .content = "doderi-zirir", .mode = 0644}}},
      {"character device", {exe, {.name = "null", .type = kind::char_device, .content = "", .mode = 0666}}},
      {"named pipe", {exe, {.name = "pipe", .type = kind::fifo, .content = "", .mode = 0644}}},
      {"duplicate name", {exe, exe}},
      {"no program", {{.name = "readme", .type = kind::file, .content = "x", .mode = 0644}}},
      {"program not executable",
       {{.name = "doderi-zirir", .type = kind::file, .content = "#!/bin/sh\n", .mode = 0644}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto installed = install(c.entries);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().kind, platform::error_kind::invalid_data) << installed.error().message;
    EXPECT_TRUE(names_under_root().empty()) << "left: " << names_under_root().front();
    EXPECT_FALSE(fs::exists(dir / "evil")) << "nothing was written outside";
  }
}

TEST_F(Installer, RefusesWhatIsNoPackageAndVersionsThatCannotNameAFolder) {
  {
    std::ofstream(package()) << "not an archive at all";
    auto installed = installer()->install(package(), "1.0.2", platform::install_mode::passive);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().kind, platform::error_kind::invalid_data);
  }
  for (const char *version : {"", "..", "current", "1.0/../../x", ".staging-1"}) {
    SCOPED_TRACE(version);
    auto installed = install(good_package, version);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().kind, platform::error_kind::invalid_data);
  }
  EXPECT_TRUE(names_under_root().empty());
}

}  // namespace
