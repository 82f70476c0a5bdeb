#include "shell/acl.hpp"

#include <vector>

namespace shell {

acl_decision check_plugin_call(const permission_set &set, std::string_view command, std::string_view window) {
  const auto it = set.commands.find(command);
  if (it != set.commands.end()) {
    for (const auto &g : it->second) {
      if (g.window != window) continue;
      acl_decision decision{.verdict = acl_verdict::allowed};
      if (g.scope) {
        const auto scope = set.scopes.find(*g.scope);
        if (scope != set.scopes.end()) decision.scope = &scope->second;
      }
      return decision;
    }
  }
  if (set.known.contains(command)) return {.verdict = acl_verdict::not_allowed};
  return {.verdict = acl_verdict::unknown};
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  // Iterative wildcard match with one backtrack point: linear enough for short patterns.
  std::size_t p = 0, u = 0, star = std::string_view::npos, resume = 0;
  while (u < url.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = u;
    } else if (p < pattern.size() && pattern[p] == url[u]) {
      ++p;
      ++u;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      u = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool scope_allows(const url_scope &scope, std::string_view url) {
  for (const auto &pattern : scope.deny)
    if (url_pattern_matches(pattern, url)) return false;
  for (const auto &pattern : scope.allow)
    if (url_pattern_matches(pattern, url)) return true;
  return false;
}

}  // namespace shell
