#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/context.hpp"
#include "shell/network_overrides.hpp"

// The web views' half of a demo build's detour to the demo service (the HTTPS clients take
// the proxy and the certificate authority as libcurl options; see lib.cpp).
namespace app::demo_network {

// Hosts the web views reach without the proxy: loopback, where the shell's own routes live
// (the `trx` media route answers "http://trx.localhost/" pages at 127.0.0.1).
[[nodiscard]] std::vector<std::string> direct_hosts();

// The demo service's certificate ("leaf.pem" beside the certificate authority's file), once
// it is checked against that authority, for each of its names under the reserved ".test"
// domain: the web views accept it for those names only. A text when a file does not read,
// the certificate was not issued by the authority or has expired, or names no such host.
[[nodiscard]] std::expected<std::vector<std::pair<std::string, std::string>>, std::string> leaf_by_host(
    const std::filesystem::path &ca_file);

// The overrides for `detour`: its proxy with the direct hosts, and the demo leaf for its
// names. Nothing for an empty detour. `problem` receives what kept the certificate out.
[[nodiscard]] shell::network_overrides web_view_overrides(const app_config::demo_detour &detour,
                                                          std::string &problem);

}  // namespace app::demo_network
