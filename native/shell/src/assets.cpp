/*
 * Serves the files embedded in the program as HTTP-like responses. serve_asset resolves a path to
 * an asset, decompresses it with Brotli and picks a content type. An HTML page also gets fresh
 * nonces, written both into its text and into its Content-Security-Policy header, and the two must
 * match for the browser to accept the tagged elements. Other assets go out as unpacked, without a
 * policy.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <fmt/format.h>
#include <array>

#include "platform/random.hpp"
#include "shell/log.hpp"

namespace shell {
namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The length test comes first because the loop indexes `bytes` without a check of its own; an
// input shorter than `head` is no match.
bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> head) {
  if (bytes.size() < head.size()) return false;
  std::size_t i = 0;
  for (auto b : head)
    if (bytes[i++] != b) return false;
  return true;
}

const embedded_asset *lookup(std::span<const embedded_asset> assets, std::string_view key) {
  for (const auto &asset : assets)
    if (asset.key == key) return &asset;
  return nullptr;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty one matches at every position and the loop
// would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Tries the exact key, then two page forms, then the root page. "/docs/" becomes "docs" and is
// looked up as "/docs", "/docs.html", "/docs/index.html" and last "/index.html". An unknown path
// therefore yields the root page, which lets a page do its own routing, and null comes back only
// when that page is not embedded either. Keys must start with a slash to be found.
const embedded_asset *find_asset(std::span<const embedded_asset> assets, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) path = "index.html";
  const std::string base = fmt::format("/{}", path);
  for (const std::string &key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (const auto *asset = lookup(assets, key)) return asset;
    log(log_level::debug, "shell::assets", fmt::format("asset {} not found", key));
  }
  return nullptr;
}

std::expected<std::vector<std::uint8_t>, std::string> unpack(const embedded_asset &asset) {
  std::vector<std::uint8_t> out(asset.size);
  // Brotli reads `size` as the room in `out` and overwrites it with the number of bytes produced.
  // Comparing it with asset.size afterwards catches data that decodes cleanly but comes out
  // shorter than recorded.
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(asset.packed.size(), asset.packed.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size)
    return std::unexpected(fmt::format("embedded asset {} is damaged", asset.key));
  return out;
}

// The order matters: page, script and style types go by extension, since text has no signature,
// then images and fonts go by their first bytes whatever the key says. SVG and JSON are text again
// and are tried last, before the generic type.
std::string content_type(std::string_view key, std::span<const std::uint8_t> bytes) {
  if (ends_with(key, ".html") || ends_with(key, ".htm")) return "text/html";
  if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (starts_with_bytes(bytes, {0x89, 'P', 'N', 'G'})) return "image/png";
  if (starts_with_bytes(bytes, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (starts_with_bytes(bytes, {'G', 'I', 'F', '8'})) return "image/gif";
  // RIFF is a container shared with other formats such as WAV, so the tag at bytes 8 to 11
  // decides. The size test keeps those reads in bounds.
  if (bytes.size() >= 12 && starts_with_bytes(bytes, {'R', 'I', 'F', 'F'}) && bytes[8] == 'W' &&
      bytes[9] == 'E' && bytes[10] == 'B' && bytes[11] == 'P')
    return "image/webp";
  if (starts_with_bytes(bytes, {0x00, 0x01, 0x00, 0x00}) || starts_with_bytes(bytes, {'t', 'r', 'u', 'e'}))
    return "font/ttf";
  if (starts_with_bytes(bytes, {'O', 'T', 'T', 'O'})) return "font/otf";
  if (starts_with_bytes(bytes, {'w', 'O', 'F', 'F'})) return "font/woff";
  if (starts_with_bytes(bytes, {'w', 'O', 'F', '2'})) return "font/woff2";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".json")) return "application/json";
  return "application/octet-stream";
}

// Base64 of 16 random bytes: five full groups of three and one single byte give 24 characters, the
// last two being "=". A final byte of 0xFF makes n 0xFF0000, whose top two six-bit parts are 63
// and 48, so the text ends in "/w==".
std::string make_nonce() {
  std::array<std::uint8_t, 16> raw{};
  platform::system_random().fill(raw);
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{raw[i]} << 16) |
                            (i + 1 < raw.size() ? std::uint32_t{raw[i + 1]} << 8 : 0) |
                            (i + 2 < raw.size() ? std::uint32_t{raw[i + 2]} : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < raw.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < raw.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// Joins the configured directives with "; " and adds hashes and nonces only to directives already
// in ctx.csp; a missing script-src or style-src is not created. `page_key` must be the key of the
// asset found, not the requested path, or the page's inline script hashes are not looked up under
// the right name.
std::string csp_header(const context &ctx, std::string_view page_key, std::string_view style_nonce,
                       std::string_view script_nonce) {
  std::string out;
  for (const auto &[name, sources] : ctx.csp) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto &source : sources) out += " " + source;
    if (name == "script-src") {
      for (const auto &hash : ctx.script_hashes) out += " " + hash;
      if (const auto it = ctx.inline_script_hashes.find(std::string(page_key));
          it != ctx.inline_script_hashes.end())
        for (const auto &hash : it->second) out += " " + hash;
      // An empty nonce means the page has no use for one, so no source is added for it.
      if (!script_nonce.empty()) out += fmt::format(" 'nonce-{}'", script_nonce);
    }
    if (name == "style-src" && !style_nonce.empty()) out += fmt::format(" 'nonce-{}'", style_nonce);
  }
  return out;
}

asset_response serve_asset(const context &ctx, std::string_view path) {
  asset_response response;
  const auto *asset = find_asset(ctx.assets, path);
  if (asset == nullptr) {
    response.status = 404;
    response.headers.emplace_back("Content-Type", "text/plain");
    return response;
  }
  auto bytes = unpack(*asset);
  if (!bytes) {
    log(log_level::error, "shell::assets", bytes.error());
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    return response;
  }
  // The type is judged on the unpacked bytes, because the signatures do not show in the compressed
  // data.
  const std::string type = content_type(asset->key, *bytes);
  response.headers.emplace_back("Content-Type", type);
  if (type == "text/html") {
    const std::string style_nonce = make_nonce();
    std::string html(bytes->begin(), bytes->end());
    // No page of ours uses a script nonce; one is offered only to a page that asks for it.
    const std::string script_nonce =
        html.find(script_nonce_placeholder) != std::string::npos ? make_nonce() : "";
    html = replace_all(std::move(html), style_nonce_placeholder, style_nonce);
    html = replace_all(std::move(html), script_nonce_placeholder, script_nonce);
    response.body.assign(html.begin(), html.end());
    response.headers.emplace_back("Content-Security-Policy",
                                  csp_header(ctx, asset->key, style_nonce, script_nonce));
    // The nonces belong to this one response, so a stored copy would reuse them.
    response.headers.emplace_back("Cache-Control", "no-store");
  } else {
    response.body = std::move(*bytes);
  }
  return response;
}

}  // namespace shell
