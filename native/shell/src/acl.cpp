/*
 * Answers two questions: whether a window may call a plugin command, and whether an address passes
 * a scope's allow and deny patterns. An address is first brought to one canonical form by
 * `normalize_url`, which parses it with libcurl and refuses text that other parsers might read
 * differently. Patterns are then matched against that form, scheme and host apart from the path,
 * and deny patterns are tried before allow patterns. The functions keep no shared state and work
 * from their arguments alone.
 */
#include "shell/acl.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/ascii.hpp"

namespace shell {

// Grants are tried in their stored order and the first one for `window` decides; later grants for
// the same window are not looked at. The returned scope points into `set`, so the decision must
// not outlive it.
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
  // Also reached when the command has grants, but none for this window.
  if (set.known.contains(command)) return {.verdict = acl_verdict::not_allowed};
  return {.verdict = acl_verdict::unknown};
}

namespace {

// Iterative wildcard match with one backtrack point: linear enough for short patterns.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // `star` is the last "*" seen and `resume` the text position up to which it has swallowed. On a
  // mismatch that star takes one more character and matching restarts behind it. With "a*bc" on
  // "abbc", the star first takes nothing, "c" fails on the second "b", the star takes the first
  // "b", and "bc" then fits.
  std::size_t p = 0, u = 0, star = std::string_view::npos, resume = 0;
  while (u < text.size()) {
    // Tested before the literal comparison, so a "*" in the pattern stays a wildcard even where
    // the text holds a "*" too.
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

struct curl_url_deleter {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
using url_handle = std::unique_ptr<CURLU, curl_url_deleter>;

// A part the address lacks and a failed lookup both give none. libcurl allocates the text, so it
// is copied and then released with `curl_free`.
std::optional<std::string> part_of(CURLU *url, CURLUPart part) {
  char *text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

using platform::ascii::lower;
using platform::ascii::lower_ascii;

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The scheme, then exactly "//" and the start of an authority: parsers disagree about
// "https:/x", "https:///x" and "https:\\x".
bool has_plain_authority(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos || !is_alpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  const std::string_view rest = text.substr(colon + 1);
  return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/' && rest[2] != '\\';
}

// A host name (letters, digits, "-", "_", "." and the bytes of international names, which
// libcurl converts itself) or a bracketed IPv6 address.
bool is_plain_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    // Checks the characters only; the address has already been through libcurl's parser by then.
    for (const char c : host.substr(1, host.size() - 2))
      if (!is_digit(c) && !(lower(c) >= 'a' && lower(c) <= 'f') && c != ':' && c != '.') return false;
    return true;
  }
  for (const char c : host) {
    const auto b = static_cast<unsigned char>(c);
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '_' && c != '.' && b < 0x80) return false;
  }
  return true;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  // For "/a/b/../c" the output grows to "/a/b", "/../" drops "/b", and "/c" is appended: "/a/c". A
  // ".." at the root finds nothing to drop and stays at the root.
  std::string output;
  const auto drop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      // Removes three of the four characters: the last slash stays to begin the next segment.
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 to step over the segment's own leading slash, so at least one
      // character moves on each round and the loop ends.
      const std::size_t end = input.find('/', 1);
      const std::size_t n = end == std::string_view::npos ? input.size() : end;
      output.append(input.substr(0, n));
      input.remove_prefix(n);
    }
  }
  return output;
}

// "%2e" is a dot to every server that decodes before it resolves the path.
std::string decode_dots(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  // A single pass: "%252e" stays as it is, since its "%" is followed by "25".
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && path[i + 1] == '2' && lower(path[i + 2]) == 'e') {
      out.push_back('.');
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

// Whether some segment is "." or "..", counting backslashes and percent-encoded slashes
// and backslashes as separators too, as some servers do.
bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  const auto dot_segment = [](std::string_view segment) { return segment == "." || segment == ".."; };
  // Runs one step past the last character so that the final segment is tested as well.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    std::size_t separator = 0;
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      separator = 1;
    } else if (path[i] == '%' && i + 2 < path.size() &&
               ((path[i + 1] == '2' && lower(path[i + 2]) == 'f') ||
                (path[i + 1] == '5' && lower(path[i + 2]) == 'c'))) {
      separator = 3;
    }
    if (separator == 0) continue;
    if (dot_segment(path.substr(start, i - start))) return true;
    start = i + separator;
    // The loop's own increment covers the separator's first character; this skips the other two of
    // "%2f" or "%5c".
    i += separator - 1;
  }
  return false;
}

std::string default_port(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return {};
}

// The pattern's "scheme://host" and its path, if it has one.
struct pattern_parts {
  std::string head;
  std::optional<std::string_view> path;
};

pattern_parts split_pattern(std::string_view pattern) {
  const std::size_t authority = pattern.find("://") + 3;
  const std::size_t end = pattern.find('/', authority);
  if (end == std::string_view::npos) return {.head = lower_ascii(pattern), .path = std::nullopt};
  return {.head = lower_ascii(pattern.substr(0, end)), .path = pattern.substr(end)};
}

}  // namespace

std::string normalized_url::origin() const {
  return port.empty() ? scheme + "://" + host : scheme + "://" + host + ":" + port;
}

std::string normalized_url::href() const {
  std::string out = without_query();
  if (query) out += "?" + *query;
  return out;
}

std::string normalized_url::without_query() const {
  return origin() + path;
}

std::optional<normalized_url> normalize_url(std::string_view text) {
  for (const char c : text) {
    // Unsigned, so that bytes of international names count as 0x80 and above and not as negative
    // values below the limit.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return std::nullopt;
  }
  if (!has_plain_authority(text)) return std::nullopt;
  url_handle url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;

  normalized_url out;
  out.scheme = lower_ascii(part_of(url.get(), CURLUPART_SCHEME).value_or(""));
  out.host = lower_ascii(part_of(url.get(), CURLUPART_HOST).value_or(""));
  if (out.scheme.empty() || !is_plain_host(out.host)) return std::nullopt;
  out.port = part_of(url.get(), CURLUPART_PORT).value_or("");
  if (out.port == default_port(out.scheme)) out.port.clear();
  // Only noted here: `href` leaves the user information out, so a caller that cares must look at
  // this flag.
  out.has_userinfo = part_of(url.get(), CURLUPART_USER).has_value() ||
                     part_of(url.get(), CURLUPART_PASSWORD).has_value() ||
                     part_of(url.get(), CURLUPART_OPTIONS).has_value();
  // Dots are decoded first so that "/a/%2e%2e/b" becomes "/a/../b" and then "/b".
  out.path = remove_dot_segments(decode_dots(part_of(url.get(), CURLUPART_PATH).value_or("/")));
  if (out.path.empty() || out.path.front() != '/') out.path.insert(0, "/");
  // Catches what the step above keeps because it splits at "/" alone, such as "/a/..%2fb".
  if (has_dot_segment(out.path)) return std::nullopt;
  out.query = part_of(url.get(), CURLUPART_QUERY);

  // The form handed on must read back as itself, or another parser may read it otherwise.
  const std::string href = out.href();
  url_handle again(curl_url());
  if (!again || curl_url_set(again.get(), CURLUPART_URL, href.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (part_of(again.get(), CURLUPART_URL) != href) return std::nullopt;
  return out;
}

bool url_pattern_matches(std::string_view pattern, const normalized_url &url) {
  // Without "://" the pattern must cover the whole address, query included; the part-by-part match
  // below ignores the query.
  if (pattern.find("://") == std::string_view::npos) return glob_matches(pattern, url.href());
  // Part by part, so that a host wildcard ("https://*.cdn.com/*") cannot stretch over a
  // path that merely contains the host's name.
  const pattern_parts want = split_pattern(pattern);
  if (!glob_matches(want.head, url.origin())) return false;
  if (!want.path) return true;  // "https://*": every path
  return glob_matches(*want.path, url.path);
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  if (pattern.find("://") == std::string_view::npos) return glob_matches(pattern, url);
  const auto parsed = normalize_url(url);
  return parsed && url_pattern_matches(pattern, *parsed);
}

bool scope_allows(const url_scope &scope, const normalized_url &url) {
  for (const auto &pattern : scope.deny)
    if (url_pattern_matches(pattern, url)) return false;
  // An address that no pattern names is refused, so an empty allow list refuses everything.
  for (const auto &pattern : scope.allow)
    if (url_pattern_matches(pattern, url)) return true;
  return false;
}

bool scope_allows(const url_scope &scope, std::string_view url) {
  // Deny patterns without "://" see the text as given; everything else the parsed address.
  const auto parsed = normalize_url(url);
  for (const auto &pattern : scope.deny)
    if (url_pattern_matches(pattern, url)) return false;
  if (!parsed) {
    for (const auto &pattern : scope.allow)
      if (pattern.find("://") == std::string::npos && glob_matches(pattern, url)) return true;
    return false;
  }
  return scope_allows(scope, *parsed);
}

}  // namespace shell
