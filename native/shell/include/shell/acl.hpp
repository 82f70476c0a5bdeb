#pragma once

#include <optional>
#include <string_view>

#include "shell/context.hpp"

namespace shell {

enum class acl_verdict {
  allowed,      // some grant names the calling window
  not_allowed,  // a known command that no grant gives this window
  unknown,      // no area lists the command
};

struct acl_decision {
  acl_verdict verdict = acl_verdict::unknown;
  const url_scope *scope = nullptr;  // the scope of the matching grant, when it names one
};

// Decides a "plugin:" call from a page of window `window`.
[[nodiscard]] acl_decision check_plugin_call(const permission_set &set, std::string_view command,
                                             std::string_view window);

// "*" matches any run of characters (also none); everything else literally. A pattern with
// "://" is matched part by part: "scheme://host" against the address up to the end of its
// authority (the first "/", "?", "#" or backslash), then the pattern's path, if it has one,
// against the address's path; the query and fragment are free.
[[nodiscard]] bool url_pattern_matches(std::string_view pattern, std::string_view url);

// A URL passes a scope when some allow pattern matches it and no deny pattern does.
[[nodiscard]] bool scope_allows(const url_scope &scope, std::string_view url);

}  // namespace shell
