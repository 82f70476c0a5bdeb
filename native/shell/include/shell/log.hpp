#pragma once

#include <functional>
#include <string_view>

namespace shell {

enum class log_level { trace, debug, info, warn, error };

// Where the shell and the product write log lines. Until the product installs its sink,
// lines go to standard error. The hook is called from any thread and must not throw.
using log_hook = std::function<void(log_level, std::string_view target, std::string_view message)>;

// Any thread; replaces the hook for every later line.
void set_log_hook(log_hook hook);
void log(log_level level, std::string_view target, std::string_view message);

}  // namespace shell
