// The demo detour: what a release program makes of the demo variables, and which names the
// web views accept the demo service's certificate for.
#include "demo_network.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/context.hpp"
#include "fakes/https_server.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using app::demo_network::leaf_by_host;

// The test programs link the release profile's context.
TEST(DemoDetour, AReleaseBuildIgnoresTheDemoVariables) {
  // The last argument replaces a value inherited from the environment, so the test does not depend
  // on where it runs.
  setenv("DZ_DEMO_PROXY", "http://127.0.0.1:9", 1);
  setenv("DZ_DEMO_CA", "/tmp/ca.pem", 1);
  const auto detour = app_config::demo_service_detour();
  // The environment belongs to the whole process, so the variables are removed before later tests
  // can see them. The detour has already been read by then.
  unsetenv("DZ_DEMO_PROXY");
  unsetenv("DZ_DEMO_CA");
  EXPECT_TRUE(detour.proxy.empty());
  EXPECT_TRUE(detour.ca_file.empty());
}

TEST(DemoDetour, TheLeafIsTrustedForItsTestNamesOnly) {
  // Of the seven names only the first two survive. The wildcard, localhost, the .com name, the
  // bare "test" and the name with an underscore are all left out.
  const test::https_server server(
      [](const test::http_request &, test::https_connection &) {},
      {.dns_names = {"static.doderizirir.test", "Media.DZMEDIA.test", "*.vidnama-cdn.test", "localhost",
                     "www.doderizirir.com", "test", "a_b.test"}});
  const auto trusted = leaf_by_host(server.ca_file());
  ASSERT_TRUE(trusted) << trusted.error();
  std::vector<std::string> hosts;
  // Each host is paired with the full text of the same leaf file. The order is that of the
  // certificate, not the alphabet, and capitals are folded: Media.DZMEDIA.test comes back as
  // media.dzmedia.test.
  for (const auto &[host, pem] : *trusted) {
    hosts.push_back(host);
    const auto leaf = test::read_file(server.leaf_file());
    EXPECT_EQ(pem, std::string(leaf.begin(), leaf.end()));
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{"static.doderizirir.test", "media.dzmedia.test"}));
}

TEST(DemoDetour, RefusesALeafThatTheAuthorityDidNotIssueOrThatIsMissing) {
  const auto server = [](std::vector<std::string> names) {
    return std::make_unique<test::https_server>([](const test::http_request &, test::https_connection &) {},
                                                test::https_server_options{.dns_names = std::move(names)});
  };
  // Two servers with the same name but separate authorities, so in the first row only the issuer
  // is wrong and not the name.
  const auto demo = server({"static.doderizirir.test"}), other = server({"static.doderizirir.test"}),
             real_names = server({"static.doderizirir.com"});
  // The leaf is looked up beside the authority's file, so each folder is a faulty pair: `mixed`
  // joins one server's authority to the other's leaf, and `lone` has no leaf.
  const test::temp_dir mixed, lone;
  fs::copy_file(demo->ca_file(), mixed / "ca.pem");
  fs::copy_file(other->leaf_file(), mixed / "leaf.pem");
  fs::copy_file(demo->ca_file(), lone / "ca.pem");
  struct row {
    const char *name;
    fs::path ca_file;
    const char *says;
  };
  const row rows[] = {
      {"another authority's leaf", mixed / "ca.pem", "is not valid under"},
      {"no leaf beside the authority", lone / "ca.pem", "cannot read"},
      {"no authority", lone / "none.pem", "cannot read"},
      {"no name under .test", real_names->ca_file(), "names no host under .test"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const auto trusted = leaf_by_host(r.ca_file);
    ASSERT_FALSE(trusted);
    // The reason is checked as well, so a row cannot pass by being refused on unrelated grounds.
    EXPECT_NE(trusted.error().find(r.says), std::string::npos) << trusted.error();
  }
}

}  // namespace
