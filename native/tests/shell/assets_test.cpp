/*
 * Covers the way from a request path to an answer for the embedded page files. Small texts are
 * compressed with Brotli and turned into an asset table, which the tests then hand to the path
 * lookup or place in a context for serving. The type detection is tested separately, on a key and
 * the first bytes of a file. The compressed bytes stay in the vector made by `pack()`, so that
 * vector has to live as long as the table built from it.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

struct packed_file {
  std::string key, text;
  std::vector<unsigned char> packed;
};

std::vector<packed_file> pack(std::initializer_list<std::pair<std::string, std::string>> files) {
  std::vector<packed_file> out;
  for (const auto &[key, text] : files) {
    // `size` is both input and output of the encoder: it goes in as the room available and comes
    // back as the number of bytes written, to which the buffer is then cut.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
    std::vector<unsigned char> bytes(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t *>(text.data()), &size, bytes.data());
    bytes.resize(size);
    out.push_back({key, text, std::move(bytes)});
  }
  return out;
}

std::vector<shell::embedded_asset> table(const std::vector<packed_file> &files) {
  std::vector<shell::embedded_asset> out;
  // The entry is built from a pointer and a length into `files`, so growing or destroying that
  // vector would leave the table pointing at freed memory. The last value is the size before
  // compression.
  for (const auto &f : files) out.push_back({f.key, {f.packed.data(), f.packed.size()}, f.text.size()});
  return out;
}

TEST(Assets, LooksUpThePathThenHtmlThenIndexThenThePage) {
  const auto files = pack({{"/index.html", "page"},
                           {"/about.html", "about"},
                           {"/docs/index.html", "docs"},
                           {"/assets/a.js", "js"}});
  const auto assets = table(files);
  struct row {
    const char *path, *key;
  };
  // `/about` has no entry of its own and is found as `/about.html`, and `/docs/` is found as
  // `/docs/index.html`. `/library/playlists/3` fails at every step and gets the main page, as does
  // a missing script.
  const row cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/a.js", "/assets/a.js"},
      {"/about", "/about.html"},
      {"/docs/", "/docs/index.html"},
      {"/library/playlists/3", "/index.html"},
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const auto *asset = shell::find_asset(assets, c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->key, c.key);
  }
  EXPECT_EQ(shell::find_asset({}, "/"), nullptr);
}

TEST(Assets, TypesComeFromTheExtensionForCodeAndFromTheBytesOtherwise) {
  struct row {
    const char *key;
    std::vector<std::uint8_t> head;
    const char *type;
  };
  // The first three rows have no bytes at all, so the extension must be enough for them. A WebP
  // file needs `RIFF` at the start and `WEBP` at offset 8, which is why four bytes of `RIFF` stay
  // unrecognised.
  const row cases[] = {
      {"/index.html", {}, "text/html"},
      {"/a.js", {}, "text/javascript"},
      {"/a.css", {}, "text/css"},
      {"/logo.png", {0x89, 'P', 'N', 'G', 0x0D}, "image/png"},
      {"/login.webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "image/webp"},
      {"/Dana-Bold.ttf", {0x00, 0x01, 0x00, 0x00, 0x00}, "font/ttf"},
      {"/x.woff2", {'w', 'O', 'F', '2'}, "font/woff2"},
      {"/unknown.bin", {1, 2, 3}, "application/octet-stream"},
      {"/short.webp", {'R', 'I', 'F', 'F'}, "application/octet-stream"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(shell::content_type(c.key, c.head), c.type);
  }
}

TEST(Assets, EveryPageAnswerCarriesAFreshNonceInItsPolicyAndItsStyleElement) {
  const auto files =
      pack({{"/index.html", "<style nonce=\"__STYLE_NONCE__\">a{}</style>"}, {"/a.js", "js"}});
  const auto assets = table(files);
  shell::context ctx;
  ctx.assets = assets;
  ctx.csp = {
      {"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};
  ctx.script_hashes = {"'sha256-AAA'", "'sha256-BBB'"};
  ctx.inline_script_hashes["/index.html"] = {};

  // A set drops duplicates, so three answers leave three entries only if no nonce was used twice.
  std::set<std::string> nonces;
  for (int i = 0; i < 3; ++i) {
    const auto answer = shell::serve_asset(ctx, "/");
    ASSERT_EQ(answer.status, 200);
    std::string policy;
    for (const auto &[name, value] : answer.headers)
      if (name == "Content-Security-Policy") policy = value;
    // The match refers into `policy`, which must therefore outlive it. The captured nonce is 24
    // base64 characters, the length that 16 to 18 bytes encode to, and the same text must replace
    // the placeholder in the body.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(policy, m,
                          std::regex("^default-src 'self'; script-src 'self' 'sha256-AAA' 'sha256-BBB'; "
                                     "style-src 'self' 'unsafe-inline' 'nonce-([A-Za-z0-9+/=]{24})'$")))
        << policy;
    const std::string body(answer.body.begin(), answer.body.end());
    EXPECT_EQ(body, "<style nonce=\"" + m[1].str() + "\">a{}</style>");
    nonces.insert(m[1].str());
  }
  EXPECT_EQ(nonces.size(), 3u);

  const auto script = shell::serve_asset(ctx, "/a.js");
  EXPECT_EQ(std::string(script.body.begin(), script.body.end()), "js");
  for (const auto &[name, value] : script.headers) EXPECT_NE(name, "Content-Security-Policy");
}

}  // namespace
