/*
 * Sends log lines to one process-wide hook, or to stderr while no hook is set. Setting and reading
 * the hook share a mutex, so it can be replaced while other threads are logging.
 */
#include "shell/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace shell {
namespace {

std::mutex hook_mutex;
log_hook &current_hook() {
  static log_hook hook;
  return hook;
}

const char *level_name(log_level level) {
  switch (level) {
    case log_level::trace:
      return "TRACE";
    case log_level::debug:
      return "DEBUG";
    case log_level::info:
      return "INFO";
    case log_level::warn:
      return "WARN";
    case log_level::error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace

void set_log_hook(log_hook hook) {
  const std::lock_guard lock(hook_mutex);
  current_hook() = std::move(hook);
}

void log(log_level level, std::string_view target, std::string_view message) {
  log_hook hook;
  {
    const std::lock_guard lock(hook_mutex);
    // Copied so the call below runs without the lock: a hook that itself logs or calls
    // `set_log_hook` does not deadlock.
    hook = current_hook();
  }
  if (hook) {
    hook(level, target, message);
    return;
  }
  // Stand-in until the product's sink is installed; debug lines stay out of the way.
  if (level == log_level::trace || level == log_level::debug) return;
  std::fprintf(stderr, "[%s] %.*s: %.*s\n", level_name(level), static_cast<int>(target.size()), target.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace shell
