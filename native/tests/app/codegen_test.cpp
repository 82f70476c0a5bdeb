// The context generator on a copy of the repository's configuration: the demo profile reads
// the updater's key from the file set-up makes, and says so plainly when it is missing.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a later search for expected text fails
// instead of crashing.
std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each 3 bytes, or part of 3, become 4 characters: 4 bytes give 4 * ((4 + 2) / 3) = 8.
// EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator, and
// returns the length without it.
std::string base64(const std::string &bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                                      reinterpret_cast<const unsigned char *>(bytes.data()),
                                                      static_cast<int>(bytes.size()))));
  return out;
}

struct generated {
  // Stays -1 when popen fails or when the command ends on a signal, so neither can pass for an
  // exit status of 0 or 1.
  int status = -1;
  std::string output;  // standard output and error
};

// Runs the generator on `repo` (a copy of native/config and native/permissions).
generated run_codegen(const fs::path &repo, const std::string &profile, const fs::path &out) {
  // The quotes keep a path with blanks in one piece. popen reads standard output only, so 2>&1 is
  // what brings the error texts into `output`.
  const std::string command = std::string(APP_CODEGEN) + " '" + (repo / "native/config").string() + "' '" +
                              (repo / "native/permissions").string() + "' '" + (repo / "web").string() +
                              "' " + profile + " '" + out.string() + "' '" + out.string() + ".d' 2>&1";
  generated result;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  // The pipe has been read to its end by now, so the generator cannot stall on a full one. pclose
  // returns a wait status, from which the exit code must still be taken.
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Codegen, TheDemoProfileReadsTheUpdaterKeyFromTheSetUpFile) {
  const test::temp_dir repo;
  const fs::path source = APP_NATIVE_DIR;
  for (const char *folder : {"config", "permissions"}) {
    fs::create_directories(repo / "native" / folder);
    for (const auto &entry : fs::directory_iterator(source / folder))
      if (entry.path().extension() == ".json")
        fs::copy_file(entry.path(), repo / "native" / folder / entry.path().filename());
  }
  const fs::path out = repo / "context.cpp";

  const auto missing = run_codegen(repo.path(), "demo", out);
  // At this point nothing has made build/demo/updater.pub in the copy. The run must end with 1,
  // name the full path and leave no context behind.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("updater_pubkey is read from " + (repo / "build/demo/updater.pub").string() +
                                ", which does not exist"),
            std::string::npos)
      << missing.output;
  EXPECT_FALSE(fs::exists(out));

  // The whole file is what gets encoded, with the comment line and the last newline, so the search
  // below encodes `key` unchanged.
  const std::string key = "untrusted comment: minisign public key 0123456789ABCDEF\nRWTvmKWhLKzJQdemo\n";
  fs::create_directories(repo / "build/demo");
  std::ofstream(repo / "build/demo/updater.pub", std::ios::binary) << key;
  const auto demo = run_codegen(repo.path(), "demo", out);
  ASSERT_EQ(demo.status, 0) << demo.output;
  EXPECT_NE(read_text(out).find("\"pubkey\":\"" + base64(key) + "\""), std::string::npos);
  EXPECT_NE(read_text(out.string() + ".d").find((repo / "build/demo/updater.pub").string()),
            std::string::npos)
      << "a new key must regenerate the context";

  // The release profile keeps the key written in build.json.
  const auto release = run_codegen(repo.path(), "release", out);
  ASSERT_EQ(release.status, 0) << release.output;
  EXPECT_EQ(read_text(out).find(base64(key)), std::string::npos);
  // This also shows that the output was read: the absence checked above would hold for an empty
  // file too.
  EXPECT_NE(read_text(out).find("\"site_origin\":\"https://www.doderizirir.com\""), std::string::npos);
}

}  // namespace
