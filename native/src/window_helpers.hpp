#pragma once

#include "commands.hpp"

// Helpers for the frameless windows.
//
// The keyboard-menu guard has nothing to guard on this machine: a lone Alt or F10 opens no
// window menu in a window without a menu bar here (the key reaches the page), so the main
// and mini windows get no guard installed.
namespace app::window_helpers {

// The body of `show_snap_overlay` {}: always null. The snap layouts that the shortcut opens
// do not exist on this desktop, and typing the system-key shortcut on the user's behalf would
// instead reach whatever the window manager binds to it, so nothing is typed.
[[nodiscard]] command_result show_snap_overlay(const command_call &call);

}  // namespace app::window_helpers
