#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace shell {

// The placeholders a page writes as the nonce attribute of its inline style (or script)
// element; the shell replaces them with a fresh nonce in every HTML answer.
inline constexpr std::string_view style_nonce_placeholder = "__STYLE_NONCE__";
inline constexpr std::string_view script_nonce_placeholder = "__SHELL_SCRIPT_NONCE__";

struct asset_response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The asset for a request path ("/", "/library/1", "/assets/x.js"): the path with one
// trailing "/" dropped, then ".html", "/index.html" and finally "index.html" tried in turn.
// Returns nullptr only when the table has no page at all.
[[nodiscard]] const embedded_asset *find_asset(std::span<const embedded_asset> assets, std::string_view path);

// Unpacks one asset. Fails only on a damaged table.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> unpack(const embedded_asset &asset);

// The media type: from the extension for pages, scripts and stylesheets, else sniffed from
// the first bytes (fonts, images), else application/octet-stream.
[[nodiscard]] std::string content_type(std::string_view key, std::span<const std::uint8_t> bytes);

// A fresh nonce: 16 random bytes as base64 (24 characters). Any thread.
[[nodiscard]] std::string make_nonce();

// The policy header value for one page answer.
[[nodiscard]] std::string csp_header(const context &ctx, std::string_view page_key,
                                     std::string_view style_nonce, std::string_view script_nonce);

// The whole answer for one request path: body unpacked, placeholders replaced, policy set.
[[nodiscard]] asset_response serve_asset(const context &ctx, std::string_view path);

}  // namespace shell
