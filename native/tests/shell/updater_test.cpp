// The updater's check and download against a loopback HTTPS server: what a manifest offers,
// how a hostile server is refused, and that only a package whose signature verifies is kept.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "config/context.hpp"
#include "fakes/https_server.hpp"
#include "fakes/update_fixtures.hpp"
#include "shell/updater.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Passed explicitly to read_manifest and update_client, so the expected entry and the refusal
// texts that name it do not depend on the machine running the tests.
constexpr const char *target = "linux-x86_64";

// Builds a manifest with two platform entries. Only the entry under `target` takes the caller's
// address and signature; the other has a fixed address, so code that picked the wrong platform
// would show up as a wrong url.
json manifest(const std::string &version, const std::string &url, const std::string &signature) {
  return {{"version", version},
          {"notes", "Faster start"},
          {"pub_date", "2026-02-01T10:00:00Z"},
          {"platforms",
           {{"windows-x86_64", {{"url", "https://example.invalid/setup.exe"}, {"signature", "c2ln"}}},
            {target, {{"url", url}, {"signature", signature}}}}}};
}

// ---- pure parts ---------------------------------------------------------------------------

TEST(UpdateManifest, OffersOnlyANewerVersionWithAUsableEntryForThisMachine) {
  const auto good = manifest("1.0.2", "https://dl.example/p.tar.gz", "c2ln");
  // An empty `error` with no `offered` means a successful answer of no update, which is distinct
  // from a refusal. When `error` is set, `offered` is not looked at.
  struct row {
    const char *name;
    std::string text;
    std::optional<std::string> offered;  // the version offered
    std::string error;                   // a fragment of the refusal, else empty
  };
  // Each variant starts from a copy of `good` and changes one field, so a refusal can only come
  // from that field.
  auto with = [&good](const json::json_pointer &at, json value) {
    json m = good;
    m[at] = std::move(value);
    return m.dump();
  };
  auto without = [&good](const std::string &platform, const std::string &key) {
    json m = good;
    m["platforms"][platform].erase(key);
    return m.dump();
  };
  // The running version is 1.0.1 throughout. The row without platforms shows that the version is
  // compared before this machine's entry is looked up: 0.9.0 is older, so the lack of an entry is
  // no error. The deep nesting row feeds 5000 open brackets, which have to end in a refusal rather
  // than exhaust the stack.
  const row cases[] = {
      {"newer", good.dump(), "1.0.2", ""},
      {"newer with a v", with("/version"_json_pointer, "v1.1.0"), "1.1.0", ""},
      {"pre-release of a newer one", with("/version"_json_pointer, "1.0.2-beta.1"), "1.0.2-beta.1", ""},
      {"equal", with("/version"_json_pointer, "1.0.1"), std::nullopt, ""},
      {"older", with("/version"_json_pointer, "1.0.0"), std::nullopt, ""},
      {"older even without platforms", R"({"version":"0.9.0"})", std::nullopt, ""},
      {"no entry for this machine",
       [&] {
         json m = good;
         m["platforms"].erase(target);
         return m.dump();
       }(),
       std::nullopt, "no entry for linux-x86_64"},
      {"entry over http", with(json::json_pointer("/platforms/linux-x86_64/url"), "http://dl.example/p"),
       std::nullopt, "only https"},
      {"entry without signature", without(target, "signature"), std::nullopt, "has no signature"},
      {"entry with an empty signature", with(json::json_pointer("/platforms/linux-x86_64/signature"), ""),
       std::nullopt, "has no signature"},
      {"entry without address", without(target, "url"), std::nullopt, "has no address"},
      {"not JSON", "{\"version\": ", std::nullopt, "not JSON"},
      {"not an object", "[1,2]", std::nullopt, "not a JSON object"},
      {"no version", R"({"platforms":{}})", std::nullopt, "names no version"},
      {"version not semantic", with("/version"_json_pointer, "1.2"), std::nullopt, "not a semantic version"},
      {"notes not a text", with("/notes"_json_pointer, 5), std::nullopt, "`notes` is not a text"},
      {"nested too deeply", std::string(5000, '[') + std::string(5000, ']'), std::nullopt,
       "nested too deeply"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto offer = shell::read_manifest(c.text, target, "1.0.1");
    if (!c.error.empty()) {
      ASSERT_FALSE(offer.has_value());
      EXPECT_NE(offer.error().find(c.error), std::string::npos) << offer.error();
      continue;
    }
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_EQ(offer->has_value(), c.offered.has_value());
    if (!c.offered) continue;
    EXPECT_EQ((*offer)->version, *c.offered);
    EXPECT_EQ((*offer)->current_version, "1.0.1");
  }
  // The table checks versions only. This pass covers the fields taken from the good manifest:
  // `notes` becomes `body`, `pub_date` becomes `date`, and `raw` keeps the entire document.
  auto offer = shell::read_manifest(good.dump(), target, "1.0.1");
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->body, "Faster start");
  EXPECT_EQ((*offer)->date, "2026-02-01T10:00:00Z");
  EXPECT_EQ((*offer)->url, "https://dl.example/p.tar.gz");
  EXPECT_EQ((*offer)->raw, good);
}

TEST(UpdateManifest, VersionsFollowSemanticVersionOrder) {
  // `order` is the sign of `a` against `b`: 1 newer, 0 equal, -1 older. It is nullopt when the
  // versions cannot be compared, as with the malformed ones at the end of the table.
  struct row {
    const char *a, *b;
    std::optional<int> order;
  };
  // Numbers compare as numbers: 1.0.10 beats 1.0.9, though a text comparison would put it lower. A
  // pre-release ranks below its release, a numeric identifier below an alphabetic one, and a
  // longer list above its own prefix. Build metadata and a leading v do not count. The last three
  // rows fail for a missing patch number, a leading zero and an empty pre-release.
  const row cases[] = {
      {"1.0.10", "1.0.9", 1},
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "10.0.0", -1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-alpha", "1.0.0-1", 1},
      {"1.0.0-rc.1", "1.0.0-rc.1.1", -1},
      {"1.0.0+build.5", "1.0.0", 0},
      {"v1.0.1", "1.0.1", 0},
      {"1.0", "1.0.0", std::nullopt},
      {"01.0.0", "1.0.0", std::nullopt},
      {"1.0.0-", "1.0.0", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(shell::compare_versions(c.a, c.b), c.order);
  }
}

TEST(UpdaterSettings, ReadsTheContextsSettingsAndRefusesBrokenOnes) {
  // Uses the application's own context, so a change there that breaks the endpoint, key or install
  // mode fails here.
  auto settings = shell::read_updater_settings(app_config::build_app_context().plugins);
  ASSERT_TRUE(settings.has_value()) << settings.error();
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_TRUE(settings->endpoints[0].ends_with("/windows/latest.json"));
  EXPECT_EQ(settings->install_mode, platform::install_mode::passive);

  const test::minisign_key key;
  const json good = {{"updater",
                      {{"endpoints", {"https://u.example/latest.json"}},
                       {"pubkey", key.public_key_setting()},
                       {"windows", {{"installMode", "passive"}}}}}};
  ASSERT_TRUE(shell::read_updater_settings(good).has_value());
  // Each row replaces one value by its JSON pointer. The two keys fail at different depths: the
  // first is not base64, the second is valid base64 whose text has a comment line but no usable
  // key after it.
  for (const auto &[at, value] : std::vector<std::pair<std::string, json>>{
           {"/updater/endpoints", json::array()},
           {"/updater/pubkey", "not base64!"},
           {"/updater/pubkey", test::base64("untrusted comment: x\nshort\n")},
           {"/updater/windows/installMode", "loud"},
       }) {
    SCOPED_TRACE(at);
    json broken = good;
    broken[json::json_pointer(at)] = value;
    EXPECT_FALSE(shell::read_updater_settings(broken).has_value());
  }
}

// ---- against a loopback server ------------------------------------------------------------

class UpdateClient : public ::testing::Test {
protected:
  using route = std::function<std::string(const test::http_request &)>;

  // The handler captures `this` and looks routes up at request time, so a test can add or replace
  // answers while the server runs.
  void SetUp() override {
    test::https_server_options options;
    options.dns_names = {"updates.test"};
    server = std::make_unique<test::https_server>(
        [this](const test::http_request &request, test::https_connection &connection) {
          route answer;
          {
            // The route is copied under the lock and called after its release, so producing and
            // writing an answer never blocks serve().
            const std::lock_guard lock(mutex);
            const auto it = routes.find(request.target);
            if (it != routes.end()) answer = it->second;
          }
          // An unknown path leaves `answer` empty and gives a 404, which the endpoint fallback
          // test relies on.
          connection.write(answer ? answer(request) : test::http_answer(404, {}, "no such file"));
          // Closing marks the end of the body for an answer sent without a Content-Length.
          connection.close();
        },
        options);
  }

  // Stores a complete raw answer, status line and headers included, and replaces an earlier one
  // for the same path.
  void serve(const std::string &path, std::string answer) {
    const std::lock_guard lock(mutex);
    routes[path] = [answer = std::move(answer)](const test::http_request &) { return answer; };
  }
  void serve_json(const std::string &path, const json &body) {
    serve(path, test::http_answer(200, {{"Content-Type", "application/json"}}, body.dump()));
  }
  std::string origin() const { return "https://updates.test:" + std::to_string(server->port()); }

  // Builds a fresh client per call that trusts the fixture's key and the server's CA file and
  // resolves the test host name to the loopback server. With no endpoints given it asks
  // /windows/latest.json.
  shell::update_client client(std::vector<std::string> endpoints = {}) const {
    if (endpoints.empty()) endpoints = {origin() + "/windows/latest.json"};
    shell::updater_settings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = *shell::minisign::parse_public_key(key.public_key_file());
    shell::update_transport_options transport;
    transport.ca_file = server->ca_file().string();
    transport.resolve = server->resolve_entries();
    transport.stall_timeout = std::chrono::milliseconds(1000);
    shell::updater_limits limits;
    // Small limits let short inputs cross them: the huge manifest carries 8000 characters of notes
    // against 4096 bytes, and the oversized package has 300 KiB against 256 KiB.
    limits.manifest_bytes = 4096;
    limits.package_bytes = 256 * 1024;
    return shell::update_client(std::move(settings), "1.0.1", target, shell::make_curl_transport(transport),
                                limits);
  }

  static bool never() { return false; }

  std::string package = std::string(100 * 1024, 'z') + "end of package";
  test::minisign_key key;
  std::mutex mutex;
  std::map<std::string, route> routes;
  // Declared after `mutex` and `routes`, so it is destroyed before them; the server's handler uses
  // both.
  std::unique_ptr<test::https_server> server;
  test::temp_dir dir;
};

TEST_F(UpdateClient, ChecksTheManifestAndRefusesWhatAHostileServerSends) {
  const std::string pkg = origin() + "/p.tar.gz";
  const std::string sig = test::base64(key.sign(package));
  const std::string huge = json{{"version", "1.0.2"}, {"notes", std::string(8000, 'n')}}.dump();
  struct row {
    const char *name;
    std::string answer;                  // the raw answer at the endpoint
    std::optional<std::string> offered;  // the version offered
    std::string error;                   // a fragment of the refusal, else empty
  };
  // A 204 counts as no update, not as a failure. The manifest without a length proves the limit
  // holds for the bytes received, not only for an announced size. The loop redirects the endpoint
  // to itself until the limit of 5 is passed.
  const row cases[] = {
      {"newer", test::http_answer(200, {}, manifest("1.0.2", pkg, sig).dump()), "1.0.2", ""},
      {"same version", test::http_answer(200, {}, manifest("1.0.1", pkg, sig).dump()), std::nullopt, ""},
      {"older version", test::http_answer(200, {}, manifest("0.9.0", pkg, sig).dump()), std::nullopt, ""},
      {"no content", test::http_answer(204, {}), std::nullopt, ""},
      {"no entry for this machine", test::http_answer(200, {}, R"({"version":"2.0.0","platforms":{}})"),
       std::nullopt, "no entry for linux-x86_64"},
      {"malformed JSON", test::http_answer(200, {}, "{\"version\": \"1.0.2\","), std::nullopt, "not JSON"},
      {"huge manifest", test::http_answer(200, {}, huge), std::nullopt, "larger than 4096 bytes"},
      {"huge manifest without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + huge, std::nullopt,
       "larger than 4096 bytes"},
      {"not found", test::http_answer(404, {}, "gone"), std::nullopt, "answered 404"},
      {"redirect to the manifest", test::http_answer(302, {{"Location", "/real.json"}}), "1.0.2", ""},
      {"redirect to http", test::http_answer(301, {{"Location", "http://updates.test/real.json"}}),
       std::nullopt, "only https is allowed"},
      {"redirect loop", test::http_answer(302, {{"Location", "/windows/latest.json"}}), std::nullopt,
       "more than 5 redirects"},
  };
  serve_json("/real.json", manifest("1.0.2", pkg, sig));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serve("/windows/latest.json", c.answer);
    auto offer = client().check(never);
    if (!c.error.empty()) {
      ASSERT_FALSE(offer.has_value());
      EXPECT_NE(offer.error().find(c.error), std::string::npos) << offer.error();
      continue;
    }
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_EQ(offer->has_value(), c.offered.has_value());
    if (c.offered) {
      EXPECT_EQ((*offer)->version, *c.offered);
    }
  }
}

TEST_F(UpdateClient, TriesTheNextEndpointWhenOneFails) {
  serve_json("/second.json", manifest("1.0.2", origin() + "/p.tar.gz", test::base64(key.sign(package))));
  auto offer = client({origin() + "/missing.json", origin() + "/second.json"}).check(never);
  ASSERT_TRUE(offer.has_value()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "1.0.2");
}

TEST_F(UpdateClient, DownloadsAndVerifiesThePackageWithProgress) {
  serve("/p.tar.gz", test::http_answer(200, {{"Content-Type", "application/gzip"}}, package));
  serve("/moved.tar.gz", test::http_answer(307, {{"Location", "/p.tar.gz"}}));
  for (const char *path : {"/p.tar.gz", "/moved.tar.gz"}) {
    SCOPED_TRACE(path);
    shell::update_offer offer;
    offer.version = "1.0.2";
    offer.url = origin() + path;
    offer.signature = test::base64(key.sign(package));
    // Stays nullopt if the callback never runs, and becomes 0 if it runs without a length, so both
    // cases fail the comparison with the package size.
    std::optional<std::uint64_t> started;
    std::uint64_t received = 0;
    const shell::download_progress progress{.started = [&](auto length) { started = length.value_or(0); },
                                            .chunk = [&](std::uint64_t n) { received += n; }};
    // Dropping the leading slash gives p.tar.gz.pkg and moved.tar.gz.pkg, one file per row.
    const fs::path file = dir / (std::string(path + 1) + ".pkg");
    auto done = client().download(offer, file, progress, never);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(started, package.size());
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(test::read_file(file).size(), package.size());
  }
}

TEST_F(UpdateClient, RefusesAPackageWhoseSignatureDoesNotHoldAndKeepsNothing) {
  const test::minisign_key stranger;  // the same key id, another key
  const std::array<std::uint8_t, 8> other_id{9, 9, 9, 9, 9, 9, 9, 9};
  // Same length as the original, so a size check cannot catch the change.
  const std::string tampered = package.substr(0, package.size() - 1) + "!";
  std::string altered_comment = key.sign(package);
  // Replaces the 11 characters of `timestamp:0` with as many. The package's own signature still
  // verifies, so only the check of the trusted comment can refuse this row.
  altered_comment.replace(altered_comment.find("timestamp:0"), 11, "timestamp:9");
  struct row {
    const char *name;
    std::string served;     // the package's bytes as the server sends them
    std::string signature;  // the manifest's signature field
    std::string error;
    bool fetched;  // whether the package was asked for at all
  };
  // Rows with `fetched` false can be refused from the signature text alone, before any request: it
  // is malformed or names another key id. The stranger's key shares the expected id, so its
  // mismatch shows only once the package is there.
  const row cases[] = {
      {"tampered package", tampered, test::base64(key.sign(package)), "signature does not match", true},
      {"signed by another key", package, test::base64(stranger.sign(package)), "signature does not match",
       true},
      {"another key id", package,
       test::base64(
           key.sign(std::span(reinterpret_cast<const std::uint8_t *>(package.data()), package.size()), true,
                    "c", &other_id)),
       "signed with another key (key id 0909090909090909, expected 0807060504030201)", false},
      {"altered trusted comment", package, test::base64(altered_comment), "trusted comment was altered",
       true},
      {"signature not base64", package, "not base64 at all!", "signature is malformed", false},
      {"signature of another format", package, test::base64("just some text\n"), "not a minisign signature",
       false},
      {"larger than allowed", std::string(300 * 1024, 'x'), test::base64(key.sign(package)), "larger than",
       true},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The server's request list grows over the rows, so each row needs its own path to tell
    // whether its package was asked for; the first is /case1.tar.gz.
    const std::string path = "/case" + std::to_string(++n) + ".tar.gz";
    serve(path, test::http_answer(200, {}, c.served));
    shell::update_offer offer;
    offer.version = "1.0.2";
    offer.url = origin() + path;
    offer.signature = c.signature;
    const fs::path file = dir / "package.pkg";
    auto done = client().download(offer, file, {}, never);
    ASSERT_FALSE(done.has_value());
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    EXPECT_FALSE(fs::exists(file)) << "a refused package is removed";
    bool asked = false;
    for (const auto &r : server->requests()) asked = asked || r.target == path;
    EXPECT_EQ(asked, c.fetched);
  }
}

}  // namespace
