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
      {"https://x.com/*", "https://x.com", false},
      // a host wildcard never reaches past the host
      {"https://*.cdn.com/*", "https://evil.org/.cdn.com/x", false},
      {"https://*.cdn.com/*", "https://evil.org?.cdn.com/x", false},
      {"https://*.cdn.com/*", "https://evil.org#.cdn.com/x", false},
      {"https://*.cdn.com/*", "https://evil.org\\.cdn.com/x", false},
      // nor does a path pattern look into the query
      {"https://x.com/external/*", "https://x.com/watch?u=/external/x", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.url);
    EXPECT_EQ(shell::url_pattern_matches(c.pattern, c.url), c.matches);
  }
}

TEST(UrlScope, DenyWinsOverAllow) {
  const shell::url_scope scope{.allow = {"https://*"}, .deny = {"https://bad.example/*"}};
  EXPECT_TRUE(shell::scope_allows(scope, "https://good.example/"));
  EXPECT_FALSE(shell::scope_allows(scope, "https://bad.example/x"));
  EXPECT_FALSE(shell::scope_allows(shell::url_scope{}, "https://good.example/"));
}

TEST(PluginCall, DecidesByTheCallingWindow) {
  shell::permission_set set;
  set.known = {"plugin:window|close", "plugin:window|maximize"};
  set.commands["plugin:window|close"] = {shell::grant{.window = "mini", .scope = 3}};
  set.scopes[3] = shell::url_scope{.allow = {"https://*"}, .deny = {}};

  const auto allowed = shell::check_plugin_call(set, "plugin:window|close", "mini");
  EXPECT_EQ(allowed.verdict, shell::acl_verdict::allowed);
  ASSERT_NE(allowed.scope, nullptr);
  EXPECT_EQ(allowed.scope->allow.front(), "https://*");
  EXPECT_EQ(shell::check_plugin_call(set, "plugin:window|close", "main").verdict,
            shell::acl_verdict::not_allowed);
  EXPECT_EQ(shell::check_plugin_call(set, "plugin:window|maximize", "mini").verdict,
            shell::acl_verdict::not_allowed);
  EXPECT_EQ(shell::check_plugin_call(set, "plugin:window|fly", "mini").verdict, shell::acl_verdict::unknown);
}

}  // namespace
