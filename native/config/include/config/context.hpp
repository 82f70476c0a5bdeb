#pragma once

#include <string>

#include "shell/context.hpp"

namespace app_config {

// The compiled-in application context. Throws std::runtime_error when the generated data
// does not read (a version that is not a semantic version, a damaged table): start-up treats
// that as the context thread's panic.
[[nodiscard]] shell::context build_app_context();

// The service's hosts and keys of the build profile (build.json), for the product's modules.
[[nodiscard]] const nlohmann::json &build_values();

// Where a build of the demo profile reaches the demo service (tools/demo-service): its
// CONNECT proxy and the certificate authority that signed its certificate.
struct demo_detour {
  std::string proxy;    // "http://127.0.0.1:PORT"; empty: none
  std::string ca_file;  // PEM file of the demo certificate authority; empty: none
};

// Demo builds: DZ_DEMO_PROXY and DZ_DEMO_CA as the environment sets them at the call. Every
// other build answers empty values whatever the environment holds. Any thread.
[[nodiscard]] demo_detour demo_service_detour();

}  // namespace app_config
