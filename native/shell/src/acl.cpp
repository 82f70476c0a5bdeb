#include "shell/acl.hpp"

#include <optional>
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

namespace {

// Iterative wildcard match with one backtrack point: linear enough for short patterns.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, u = 0, star = std::string_view::npos, resume = 0;
  while (u < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = u;
    } else if (p < pattern.size() && pattern[p] == text[u]) {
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

// "scheme://authority" and the path after it. The authority ends at the first of `ends`
// (a backslash too for addresses: parsers that read it as "/" would see another host).
struct url_parts {
  std::string_view head;
  std::optional<std::string_view> path;  // none when nothing follows the authority
};

url_parts split_url(std::string_view text, std::string_view ends) {
  const std::size_t authority = text.find("://") + 3;
  const std::size_t end = text.find_first_of(ends, authority);
  if (end == std::string_view::npos) return {.head = text, .path = std::nullopt};
  return {.head = text.substr(0, end), .path = text.substr(end)};
}

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  if (pattern.find("://") == std::string_view::npos) return glob_matches(pattern, url);
  if (url.find("://") == std::string_view::npos) return false;
  // Part by part, so that a host wildcard ("https://*.cdn.com/*") cannot stretch over a
  // path that merely contains the host's name.
  const url_parts want = split_url(pattern, "/");
  const url_parts got = split_url(url, "/?#\\");
  if (!glob_matches(want.head, got.head)) return false;
  if (!want.path) return true;  // "https://*": every path
  // The query and fragment are free.
  const std::string_view path = got.path ? got.path->substr(0, got.path->find_first_of("?#")) : "";
  return glob_matches(*want.path, path);
}

bool scope_allows(const url_scope &scope, std::string_view url) {
  for (const auto &pattern : scope.deny)
    if (url_pattern_matches(pattern, url)) return false;
  for (const auto &pattern : scope.allow)
    if (url_pattern_matches(pattern, url)) return true;
  return false;
}

}  // namespace shell
