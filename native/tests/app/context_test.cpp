// The compiled-in context and the permission set generated from native/config and
// native/permissions.
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "shell/acl.hpp"

namespace {

// Built on the first call and then shared by all tests, which therefore only read it. As a
// function's static it does not depend on the order in which globals are set up.
const shell::context &ctx() {
  static const shell::context value = app_config::build_app_context();
  return value;
}

TEST(AppContext, CarriesTheIdentityAndTheTwoWindows) {
  EXPECT_EQ(ctx().product_name, "Doderi Zirir");
  EXPECT_EQ(ctx().version, "1.0.1");
  EXPECT_EQ(ctx().identifier, "com.tarnel.music.desktop");
  ASSERT_EQ(ctx().windows.size(), 2u);
  const auto *main = ctx().window("main");
  const auto *mini = ctx().window("mini");
  // Both windows must be found before the checks below follow the pointers.
  ASSERT_TRUE(main && mini);
  EXPECT_TRUE(main->create);
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(main->decorations);
  EXPECT_TRUE(main->center);
  EXPECT_EQ(main->width, 1440);
  EXPECT_EQ(main->height, 900);
  EXPECT_EQ(main->min_width, 960);
  EXPECT_EQ(main->min_height, 600);
  // Unlike the main window, this one is described in the context but not marked for creation.
  EXPECT_FALSE(mini->create);
  EXPECT_EQ(mini->url, "index.html#mini");
  EXPECT_EQ(mini->width, 360);
  EXPECT_EQ(mini->height, 120);
  EXPECT_FALSE(mini->resizable);
  EXPECT_TRUE(mini->always_on_top);
  ASSERT_TRUE(mini->background.has_value());
  EXPECT_EQ(mini->background->r, 0x12);
  // On a const json, operator[] does not add a missing key but requires it to exist, so these
  // lookups hold only while the configuration has every level named here.
  EXPECT_EQ(ctx().plugins["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"doderizirir"}));
  // Pins the length alone, which catches a cut or rewrapped key without repeating the key in the
  // test.
  EXPECT_EQ(ctx().plugins["updater"]["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(ctx().plugins["updater"]["windows"]["installMode"], "passive");
  for (const auto &hash : ctx().script_hashes) EXPECT_EQ(hash.size(), 53u) << hash;
}

TEST(PermissionSet, Has123CommandsAnd6Scopes) {
  const auto &p = ctx().permissions;
  EXPECT_EQ(p.commands.size(), 123u);
  // A fatal check, because the lookups by id below throw for an id that is absent. Together they
  // leave exactly the ids 1 to 6.
  ASSERT_EQ(p.scopes.size(), 6u);
  // Scopes 2 to 5 repeat the allow list of scope 1 and deny nothing, so an address added to one of
  // them alone fails here. Scope 6 is the separate list for any web address.
  for (int id = 2; id <= 5; ++id) {
    EXPECT_EQ(p.scopes.at(id).allow, p.scopes.at(1).allow);
    EXPECT_TRUE(p.scopes.at(id).deny.empty());
  }
  EXPECT_EQ(p.scopes.at(6).allow, (std::vector<std::string>{"https://*", "http://*"}));
  for (const auto &[name, grants] : p.commands)
    for (const auto &g : grants) EXPECT_TRUE(g.window == "main" || g.window == "mini") << name;
}

TEST(PermissionSet, GivesEachWindowOnlyItsCommands) {
  const auto &p = ctx().permissions;
  struct row {
    const char *window, *command;
    bool allowed;
  };
  // Samples for both windows, refusals included: a command allowed for one window, such as
  // set_size for mini, must still be refused for the other.
  const row cases[] = {
      // the mini page: events, closing and dragging itself, pinning, resizing
      {"mini", "plugin:event|emit", true},
      {"mini", "plugin:event|listen", true},
      {"mini", "plugin:window|close", true},
      {"mini", "plugin:window|start_dragging", true},
      {"mini", "plugin:window|set_always_on_top", true},
      {"mini", "plugin:window|set_size", true},
      {"mini", "plugin:window|minimize", false},
      {"mini", "plugin:http|fetch", false},
      {"mini", "plugin:opener|open_url", false},
      // the main page
      {"main", "plugin:window|toggle_maximize", true},
      {"main", "plugin:window|minimize", true},
      {"main", "plugin:http|fetch_read_body", true},
      {"main", "plugin:process|restart", true},
      {"main", "plugin:deep-link|get_current", true},
      {"main", "plugin:updater|download_and_install", true},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:window|set_always_on_top", false},
      {"main", "plugin:window|maximize", false},
      {"main", "plugin:window|set_title", false},
      {"main", "plugin:process|exit", false},
      {"main", "plugin:os|hostname", false},
      {"main", "plugin:log|log", false},
      {"main", "plugin:autostart|enable", false},
      {"main", "plugin:opener|open_path", false},
      {"main", "plugin:deep-link|register", false},
      {"main", "plugin:app|exit", false},
      {"main", "plugin:webview|create_webview", false},
  };
  // The rows name only six of the commands mini may call. The total of 8 catches a grant that is
  // added or lost without a row of its own.
  std::size_t mini_grants = 0;
  for (const auto &[name, grants] : p.commands)
    for (const auto &g : grants) mini_grants += g.window == "mini" ? 1 : 0;
  EXPECT_EQ(mini_grants, 8u);
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    // The window's name is part of the question: the same permission set answers differently for
    // main and mini.
    const auto verdict = shell::check_plugin_call(p, c.command, c.window).verdict;
    EXPECT_EQ(verdict, c.allowed ? shell::acl_verdict::allowed : shell::acl_verdict::not_allowed);
  }
}

TEST(PermissionSet, ScopesAdmitOnlyTheirAddresses) {
  const auto &p = ctx().permissions;
  // Hands out the scope attached to the command's grant. The pointer is used after the call's
  // result is gone, so it has to refer to something that lives longer than that result.
  const auto scope_of = [&p](const char *command) {
    return shell::check_plugin_call(p, command, "main").scope;
  };
  const auto *http = scope_of("plugin:http|fetch");
  const auto *opener = scope_of("plugin:opener|open_url");
  ASSERT_TRUE(http && opener);
  struct row {
    const shell::url_scope *scope;
    const char *url;
    bool allowed;
  };
  const row cases[] = {
      {http, "https://www.doderizirir.com/api/v1/home?page=2", true},
      {http, "https://static.doderizirir.com/covers/1.jpg", true},
      {http, "https://www.vidnama.com/external/visitpost/1", true},
      {http, "https://www.vidnama.com/watch/1", false},
      {http, "https://s1.vidnama-cdn.com/hls/master.m3u8", true},
      {http, "https://evil.example/.vidnama-cdn.com/hls/master.m3u8", false},
      {http, "https://collect.dzmetrics.com/mp/collect?measurement_id=x", true},
      {http, "https://collect.dzmetrics.com/other", false},
      {http, "http://www.doderizirir.com/api/v1/home", false},
      {http, "https://evil.example/", false},
      {http, "https://www.vidnama.com/external/../api/v1/secret", false},
      {http, "https://www.vidnama.com/external/%2e%2e/api/v1/secret", false},
      {http, "https://collect.dzmetrics.com/mp/collect/../../admin", false},
      {opener, "https://", false},
      {opener, "https://example.com/a", true},
      {opener, "http://example.com/a", true},
      {opener, "mailto:someone@example.com", false},
      {opener, "file:///etc/passwd", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shell::scope_allows(*c.scope, c.url), c.allowed);
  }
}

}  // namespace
