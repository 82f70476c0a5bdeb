#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// The script the shell puts into every page before the page's own scripts run: the page
// metadata (`window.__shell_meta`), OS information (`window.__shell_os`), the opener's
// link handling and the drag-region marker (`data-shell-drag-region`).
[[nodiscard]] std::string page_script(std::string_view window_label, const nlohmann::json &os_info);

}  // namespace shell
