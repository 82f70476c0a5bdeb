#pragma once

#include <span>
#include <string_view>

#include "shell/context.hpp"

// What the build generates from native/config, native/permissions and the front end.
namespace app_config::generated {
extern const std::string_view context_json;  // resolved context, permissions and hashes
extern const std::span<const shell::embedded_asset> assets;
}  // namespace app_config::generated
