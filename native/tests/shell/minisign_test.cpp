// Package signatures: every kind of bad signature is refused for its own reason, and a
// signature made by the real minisign tool verifies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fakes/update_fixtures.hpp"
#include "shell/minisign.hpp"
#include "support.hpp"

namespace {

namespace ms = shell::minisign;

// The span only points into `text`, which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The signature file with its line `index` replaced.
std::string with_line(const std::string &file, std::size_t index, const std::string &line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto nl = file.find('\n'); nl != std::string::npos; nl = file.find('\n', start)) {
    lines.push_back(file.substr(start, nl - start));
    start = nl + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (const auto &l : lines) out += l + "\n";
  return out;
}

// Parses, then verifies, and answers the first error's kind; no value means the signature is good.
std::optional<ms::error_kind> outcome(const ms::public_key &key, const std::string &sig_file,
                                      std::string_view message) {
  auto sig = ms::parse_signature(sig_file);
  if (!sig) return sig.error().kind;
  auto verified = ms::verify(key, *sig, bytes_of(message));
  if (!verified) return verified.error().kind;
  return std::nullopt;
}

TEST(Minisign, RefusesEachKindOfBadSignatureForItsOwnReason) {
  const test::minisign_key signer;
  // Because the ids match, its signatures pass the id check and must fail on the signature itself,
  // as `bad_signature` and not `wrong_key`.
  const test::minisign_key other_key;  // the same key id, another key
  const std::string package = "the package's bytes";
  auto key = ms::parse_public_key(signer.public_key_file());
  ASSERT_TRUE(key.has_value()) << key.error().message;

  const std::string prehashed = signer.sign(package, true);
  const std::array<std::uint8_t, 8> stranger_id{9, 9, 9, 9, 9, 9, 9, 9};
  struct row {
    const char *name;
    std::string sig_file;
    std::string message;
    std::optional<ms::error_kind> expected;
  };
  // Each bad row breaks one thing, so that its own reason is the one reported. The unknown
  // algorithm, for example, has the full 74 bytes (2 of algorithm, 8 of key id, 64 of signature),
  // so its length can't be what is refused. The changed trusted comment leaves the package
  // signature valid, and just the global signature, which covers that comment, fails.
  const row cases[] = {
      // valid, in both algorithms
      {"prehashed ED", prehashed, package, std::nullopt},
      {"plain Ed", signer.sign(package, false), package, std::nullopt},
      // missing or malformed
      {"missing", "", package, ms::error_kind::malformed_signature},
      {"no trusted comment line", with_line(prehashed, 2, "comment: x"), package,
       ms::error_kind::malformed_signature},
      {"signature line not base64", with_line(prehashed, 1, "RUQ!!!!"), package,
       ms::error_kind::malformed_signature},
      {"signature line too short", with_line(prehashed, 1, test::base64("ED12345678")), package,
       ms::error_kind::malformed_signature},
      {"unknown algorithm", with_line(prehashed, 1, test::base64("EX" + std::string(72, 'a'))), package,
       ms::error_kind::malformed_signature},
      {"global signature not base64", with_line(prehashed, 3, "====="), package,
       ms::error_kind::malformed_signature},
      // wrong
      {"another key id", signer.sign(bytes_of(package), true, "timestamp:0\tfile:package", &stranger_id),
       package, ms::error_kind::wrong_key},
      {"another key", other_key.sign(package, true), package, ms::error_kind::bad_signature},
      {"tampered package", prehashed, "the package's bytez", ms::error_kind::bad_signature},
      {"tampered plain package", signer.sign(package, false), "the package's bytez",
       ms::error_kind::bad_signature},
      {"tampered trusted comment", with_line(prehashed, 2, "trusted comment: timestamp:1\tfile:package"),
       package, ms::error_kind::bad_trusted_comment},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(*key, c.sig_file, c.message), c.expected);
  }
}

TEST(Minisign, RefusesMalformedPublicKeys) {
  const test::minisign_key signer;
  const std::string good = signer.public_key_file();
  // A key line decodes to 42 bytes: 2 of algorithm, 8 of id, 32 of key. "Ed" with 30 more is too
  // short, while "ED" with 40 has the right length but names no key algorithm.
  for (const std::string &text :
       {std::string(), std::string("untrusted comment: x\n"), with_line(good, 1, "RWQ!!"),
        with_line(good, 1, test::base64("Ed" + std::string(30, 'k'))),
        with_line(good, 1, test::base64("ED" + std::string(40, 'k'))), with_line(good, 0, "comment: x")}) {
    SCOPED_TRACE(text);
    auto key = ms::parse_public_key(text);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, ms::error_kind::malformed_key);
  }
}

TEST(Minisign, StrictBase64HasOneDecodingPerText) {
  EXPECT_EQ(ms::decode_base64("aGk="), "hi");
  EXPECT_EQ(ms::decode_base64("aGk/"), "hi?");
  // "aGj=" has stray bits: j is 100011, and its last two bits belong to no byte. A lenient decoder
  // would drop them and read "hh", the same as for "aGg=", giving two texts for one value.
  for (const char *text : {"", "aGk", "aGj=", "aG k=", "aGk=\n", "a===", "aGk=aGk="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ms::decode_base64(text).has_value());
  }
}

// The real tool's key, its default (prehashed) and legacy signatures, read by our parser.
TEST(Minisign, VerifiesWhatTheMinisignToolSigned) {
  ASSERT_EQ(std::system("command -v minisign >/dev/null"), 0) << "minisign is installed by ./dev setup";
  const test::temp_dir dir;
  const auto file = dir / "package.tar.gz";
  // 307203 bytes, chosen to lie between the two size limits used below. The temporary stream
  // closes at the end of this statement, so the tool finds the whole file.
  std::ofstream(file) << std::string(300 * 1024, 'p') << "end";
  const std::string quoted = "'" + dir.path().string() + "'";
  // `-W` makes a key without a password, so nothing waits for input, and `&&` lets any failing
  // step fail the whole command.
  const std::string commands =
      "cd " + quoted + " && minisign -G -W -p key.pub -s key.sec >/dev/null" +
      " && minisign -S -s key.sec -m package.tar.gz -x hashed.minisig -t 'release 1.0.2' >/dev/null" +
      " && minisign -S -l -s key.sec -m package.tar.gz -x legacy.minisig >/dev/null";
  ASSERT_EQ(std::system(commands.c_str()), 0);
  const auto read = [](const std::filesystem::path &p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto key = ms::parse_public_key(read(dir / "key.pub"));
  ASSERT_TRUE(key.has_value()) << key.error().message;
  for (const char *name : {"hashed.minisig", "legacy.minisig"}) {
    SCOPED_TRACE(name);
    auto sig = ms::parse_signature(read(dir / name));
    ASSERT_TRUE(sig.has_value()) << sig.error().message;
    // `-l` asks the tool for the legacy form, which signs the file's bytes and not their hash.
    EXPECT_EQ(sig->prehashed, std::string(name) == "hashed.minisig");
    auto verified = ms::verify_file(*key, *sig, file, 1 << 20);
    EXPECT_TRUE(verified.has_value()) << verified.error().message;
    EXPECT_FALSE(ms::verify_file(*key, *sig, file, 1024).has_value()) << "larger than allowed";
  }
  // One more byte keeps the file well under 1 << 20, so the refusal comes from the signature and
  // not from the size.
  std::ofstream(file, std::ios::app) << "!";
  auto sig = ms::parse_signature(read(dir / "hashed.minisig"));
  ASSERT_TRUE(sig.has_value());
  auto tampered = ms::verify_file(*key, *sig, file, 1 << 20);
  ASSERT_FALSE(tampered.has_value());
  EXPECT_EQ(tampered.error().kind, ms::error_kind::bad_signature);
}

}  // namespace
