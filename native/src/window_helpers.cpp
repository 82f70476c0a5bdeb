/*
 * Answers the command with null and ignores the call's arguments.
 */
#include "window_helpers.hpp"

namespace app::window_helpers {

command_result show_snap_overlay(const command_call &) {
  return nlohmann::json(nullptr);
}

}  // namespace app::window_helpers
