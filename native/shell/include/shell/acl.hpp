#pragma once

#include <optional>
#include <string>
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

// An absolute address as the shell checks it and, for the HTTP client, fetches it: parsed
// once, so that the host and path that are checked are the ones that are sent.
struct normalized_url {
  std::string scheme;                // lower-case
  std::string host;                  // lower-case; percent-encoding already decoded by the parser
  std::string port;                  // only when given and not the scheme's default
  std::string path;                  // starts with "/"; dot segments removed, also percent-encoded ones
  std::optional<std::string> query;  // without its "?"
  bool has_userinfo = false;

  // "scheme://host[:port]"
  [[nodiscard]] std::string origin() const;
  // origin + path + "?query": the form that is matched and handed to libcurl (no fragment).
  [[nodiscard]] std::string href() const;
  // origin + path: what error texts and logs show (queries may carry secrets).
  [[nodiscard]] std::string without_query() const;
};

// Parses "scheme://authority/path?query#fragment". None for text that is no such address or
// that parsers could read differently: no host, other than two slashes after the scheme, a
// host that is not a plain name or address, or a path that still holds a "." or ".."
// segment once percent-encoded slashes and backslashes count as separators. Pure; any thread.
[[nodiscard]] std::optional<normalized_url> normalize_url(std::string_view text);

// "*" matches any run of characters (also none); everything else literally. A pattern with
// "://" is matched part by part on the normalised address: "scheme://host[:port]" against
// its origin, then the pattern's path, if it has one, against the address's path; the query
// and fragment are free. An address that does not normalise matches no such pattern.
[[nodiscard]] bool url_pattern_matches(std::string_view pattern, std::string_view url);
[[nodiscard]] bool url_pattern_matches(std::string_view pattern, const normalized_url &url);

// A URL passes a scope when some allow pattern matches it and no deny pattern does.
[[nodiscard]] bool scope_allows(const url_scope &scope, std::string_view url);
[[nodiscard]] bool scope_allows(const url_scope &scope, const normalized_url &url);

}  // namespace shell
