#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "glib_ptr.hpp"

// The session bus as the stand-ins that speak to the desktop reach it.
namespace platform::session_bus {

// The session bus's address without launching one: the environment's, else the user's
// runtime folder's "bus" socket; empty when there is none. A facility nobody can reach is
// a failure to report, not a reason to start daemons.
[[nodiscard]] std::string address();

// A connection of its own to the bus at `address` (the session bus's when empty), made within
// `timeout`: a bus that accepts and never speaks is given up. The connection does not end the
// process when the bus goes away. Blocking, for at most `timeout`. Failure texts: "there is no session bus",
// "the session bus did not answer", or the library's message.
[[nodiscard]] std::expected<glib::object_ptr<GDBusConnection>, std::string> connect(
    const std::string &address, std::chrono::milliseconds timeout);

}  // namespace platform::session_bus
