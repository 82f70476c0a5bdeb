/*
 * Checks how addresses are matched against scope patterns and how a plugin command is granted to
 * the window that calls it. A table of pattern, address and expected result drives the matcher
 * itself. The tests after it look at the rewritten form of an address, at the precedence between a
 * scope's two lists, and at the lookup from command and window to a verdict and a scope. Every
 * input is built inside its test, so no state is shared and the tests can run in any order.
 */
#include "shell/acl.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UrlPattern, MatchesHostAndPathEachWithinItsOwnPart) {
  struct row {
    const char *pattern, *url;
    bool matches;
  };
  const row cases[] = {
      // matches
      {"https://*", "https://example.com/a", true},
      {"https://www.example.com/*", "https://www.example.com/", true},
      {"https://x.com/mp/collect*", "https://x.com/mp/collect?v=1&id=2", true},
      {"https://*.cdn.com/*", "https://a.b.cdn.com/seg.ts", true},
      {"https://x.com/mp/collect", "https://x.com/mp/collect?v=1#top", true},  // the query is free
      {"*", "", true},
      // misses
      {"https://*", "http://example.com", false},
      {"https://www.example.com/external/*", "https://www.example.com/other/x", false},
      {"https://*.cdn.com/*", "https://cdn.com.evil.org/x", false},
      // a host wildcard never reaches past the host
      {"https://*.cdn.com/*", "https://evil.org/.cdn.com/x", false},
      {"https://*.cdn.com/*", "https://evil.org?.cdn.com/x", false},
      {"https://*.cdn.com/*", "https://evil.org#.cdn.com/x", false},
      {"https://*.cdn.com/*", "https://evil.org\\.cdn.com/x", false},
      // nor does a path pattern look into the query
      {"https://x.com/external/*", "https://x.com/watch?u=/external/x", false},
      // the path is matched once dot segments are gone, also percent-encoded ones
      {"https://x.com/external/*", "https://x.com/external/../api/v1/secret", false},
      {"https://x.com/external/*", "https://x.com/external/%2e%2e/api/v1/secret", false},
      {"https://x.com/external/*", "https://x.com/external/%2E%2e/api/v1/secret", false},
      {"https://x.com/external/*", "https://x.com/external/.%2e/api/v1/secret", false},
      {"https://x.com/mp/collect*", "https://x.com/mp/collect/../../admin", false},
      {"https://x.com/external/*", "https://x.com/external/a/../b", true},
      {"https://x.com/external/*", "https://x.com/external/./b", true},
      {"https://x.com/*", "https://x.com", true},  // the same address as "https://x.com/"
      {"https://x.com/external/*", "https://x.com/external/%2e%2ebar", true},  // not a dot segment
      // dot segments hidden behind separators that some servers decode are refused
      {"https://x.com/external/*", "https://x.com/external/..%2fapi", false},
      {"https://x.com/external/*", "https://x.com/external/..%5Capi", false},
      {"https://x.com/external/*", "https://x.com/external/x\\..\\api", false},
      // scheme and host in any case, default ports written out, other ports not
      {"https://x.com/external/*", "HTTPS://X.COM/external/a", true},
      {"https://X.com/external/*", "https://x.com/external/a", true},
      {"https://x.com/external/*", "https://x.com:443/external/a", true},
      {"https://x.com/external/*", "https://x.com:8443/external/a", false},
      {"https://*.cdn.com/*", "https://a.cdn.com:8443/x", false},
      {"https://x.com/*", "https://x%2Ecom/a", true},  // the host as it will be resolved
      // what is no plain address matches nothing
      {"https://*", "https://", false},
      {"https://*", "https:///x", false},
      {"https://*", "https:/x.com/a", false},
      {"https://*", "https:x.com/a", false},
      {"https://*", "https://x.com/a b", false},
      {"https://*", "https://x.com/a\nb", false},
  };
  for (const auto &c : cases) {
    // Both halves go into the trace because many rows share a pattern, so the pattern alone would
    // not tell which row failed.
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.url);
    EXPECT_EQ(shell::url_pattern_matches(c.pattern, c.url), c.matches);
  }
}

TEST(NormalizedUrl, ServesTheFormThatIsCheckedAndSent) {
  // One address exercises each rewriting step: scheme and host go to lower case, `user:pw@` and
  // the default port 443 go away, `/a/./b/../c%2E` shrinks to `/a/c.`, and the fragment is cut.
  // The `/../` after the question mark stays, since dot segments count in the path alone.
  const auto url = shell::normalize_url("HTTPS://user:pw@WWW.Example.COM:443/a/./b/../c%2E?q=/../x#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://www.example.com/a/c.?q=/../x");
  EXPECT_EQ(url->without_query(), "https://www.example.com/a/c.");
  // The user information is gone from the text of the address, so this flag is what still tells a
  // caller that it was there.
  EXPECT_TRUE(url->has_userinfo);
  // Port 8080 is not the default for http and therefore stays, and the empty path becomes `/`.
  const auto other = shell::normalize_url("http://127.0.0.1:8080");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->href(), "http://127.0.0.1:8080/");
  EXPECT_FALSE(other->has_userinfo);
  EXPECT_FALSE(shell::normalize_url("file:///etc/passwd"));
}

TEST(UrlScope, DenyWinsOverAllow) {
  const shell::url_scope scope{.allow = {"https://*"}, .deny = {"https://bad.example/*"}};
  EXPECT_TRUE(shell::scope_allows(scope, "https://good.example/"));
  EXPECT_FALSE(shell::scope_allows(scope, "https://bad.example/x"));
  // A scope with two empty lists admits nothing: an address needs a matching allow pattern, not
  // just the absence of a deny pattern.
  EXPECT_FALSE(shell::scope_allows(shell::url_scope{}, "https://good.example/"));
}

TEST(PluginCall, DecidesByTheCallingWindow) {
  shell::permission_set set;
  set.known = {"plugin:window|close", "plugin:window|maximize"};
  // The grant names its scope by number, and the scope itself is stored under the same number in
  // `set.scopes`. Both entries are needed for the lookup below to return a scope.
  set.commands["plugin:window|close"] = {shell::grant{.window = "mini", .scope = 3}};
  set.scopes[3] = shell::url_scope{.allow = {"https://*"}, .deny = {}};

  const auto allowed = shell::check_plugin_call(set, "plugin:window|close", "mini");
  EXPECT_EQ(allowed.verdict, shell::acl_verdict::allowed);
  ASSERT_NE(allowed.scope, nullptr);
  EXPECT_EQ(allowed.scope->allow.front(), "https://*");
  EXPECT_EQ(shell::check_plugin_call(set, "plugin:window|close", "main").verdict,
            shell::acl_verdict::not_allowed);
  // `maximize` is a known command without any grant, so it is refused for lack of permission.
  // `fly` below is not in `known` and gets the separate verdict for commands that do not exist.
  EXPECT_EQ(shell::check_plugin_call(set, "plugin:window|maximize", "mini").verdict,
            shell::acl_verdict::not_allowed);
  EXPECT_EQ(shell::check_plugin_call(set, "plugin:window|fly", "mini").verdict, shell::acl_verdict::unknown);
}

}  // namespace
