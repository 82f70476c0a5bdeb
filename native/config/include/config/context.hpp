#pragma once

#include "shell/context.hpp"

namespace app_config {

// The compiled-in application context. Throws std::runtime_error when the generated data
// does not read (a version that is not a semantic version, a damaged table): start-up treats
// that as the context thread's panic.
[[nodiscard]] shell::context build_app_context();

// The service's hosts and keys of the build profile (build.json), for the product's modules.
[[nodiscard]] const nlohmann::json &build_values();

}  // namespace app_config
