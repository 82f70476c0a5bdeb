// Journeys of the demo build in its real window against the demo service: the page signs in
// with the demo account and out again through its own screens (every API call going through
// the shell's HTTP client and the service's proxy), and the updater installs the demo update
// while refusing a tampered package.
#include <gtest/gtest.h>

#include <cairo.h>
#include <curl/curl.h>

#include "demo_service.hpp"
#include "fakes/update_fixtures.hpp"
#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::json;
using e2e::program_run;
using namespace std::chrono_literals;

// Given to the service as its one-time code and typed by the page script, so the two must stay the
// same.
constexpr const char *demo_code = "4321";

// One call to the service's control interface (plain http on loopback): the answer's JSON,
// or null when the call failed.
json control(const e2e::demo_service &service, const std::string &method, const std::string &path,
             const json &body = nullptr) {
  CURL *curl = curl_easy_init();
  if (curl == nullptr) return nullptr;
  const std::string url = service.info().value("control", "") + path;
  // curl does not copy the text given as `CURLOPT_POSTFIELDS`, so this string has to live until
  // the transfer is over.
  const std::string text = body.is_null() ? "" : body.dump();
  std::string answer;
  // The list is built even without a body and attached only with one. Either way it is freed after
  // the transfer, since curl keeps just a pointer to it.
  curl_slist *headers = curl_slist_append(nullptr, "content-type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // The star turns off proxies altogether, including one set in the environment, so the call goes
  // straight to the service.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  if (!body.is_null()) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
  }
  // `curl_easy_setopt` is variadic and cannot take a closure; the plus turns the lambda into a
  // plain function pointer. curl always passes a size of 1, so `n` is the byte count, and
  // returning less than that would abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char *data, size_t, size_t n, void *out) {
        static_cast<std::string *>(out)->append(data, n);
        return n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  long status = 0;
  const bool done = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (!done || status != 200) return nullptr;
  // Parsing does not throw: a malformed answer gives a discarded value, which is neither object
  // nor array, so the callers' type checks fail on it as they do on null.
  return json::parse(answer, nullptr, false);
}

// The statuses the service answered for requests to `path` (a prefix), in order.
std::vector<int> statuses(const e2e::demo_service &service, const std::string &method,
                          const std::string &path) {
  std::vector<int> out;
  const json requests = control(service, "GET", "/requests?method=" + method + "&path=" + path);
  // A failed control call leaves the list empty, so a test that expects certain statuses fails and
  // does not pass by accident.
  if (requests.is_array())
    for (const auto &r : requests) out.push_back(r.value("status", 0));
  return out;
}

// Shared by the journeys' page scripts: waiting for the page, and typing as a user would (a
// controlled input only sees a value set through the element's own setter).
constexpr const char *page_helpers = R"js(
const tick = () => new Promise((r) => setTimeout(r, 50));
const until = async (what, find, ms = 60000) => {
  for (const end = Date.now() + ms; Date.now() < end; await tick()) {
    const found = find();
    if (found) return found;
  }
  throw new Error('timed out waiting for ' + what);
};
const type = (input, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const labelled = (text) => [...document.querySelectorAll('input')].find(
  (i) => i.getAttribute('aria-label') === text || i.closest('label')?.textContent.includes(text));
const buttonNamed = (root, text) => [...root.querySelectorAll('button')].find(
  (b) => (b.getAttribute('aria-label') || b.textContent).trim() === text);
)js";

TEST(DemoJourney, SignsInThroughThePageHttpClientAndSignsOutThroughTheDialog) {
#ifndef APP_DEMO_PROGRAM
  // Skipping returns from the test, but the code below is still compiled, so it has to build in a
  // tree without the demo program too.
  GTEST_SKIP() << "this tree has no demo program (configure with -DAPP_DEMO_PROGRAM=ON)";
#endif
  const test::temp_dir dir;
  const e2e::demo_service service(dir, {"--otp", demo_code});
  ASSERT_TRUE(service.ready()) << service.output();
  // The picture goes to the build folder, where it outlives the temporary directories and can be
  // looked at afterwards. The old one is removed first, so a picture found at the end comes from
  // this run.
  const fs::path png = fs::path(APP_BINARY_DIR) / "e2e-signed-in.png";
  fs::remove(png);

  // The page's own answers are watched on the way: the device record goes out in the
  // background after sign-in, and the sign-out waits for its answer so that both are recorded.
  const std::string script = std::string(page_helpers) + "const CODE = '" + demo_code +
                             "', PNG = " + json(png.string()).dump() + ";\n" + R"js(
const calls = new Map();  // rid -> address
const answered = [];      // addresses whose head came back
{
  const ipc = window.webkit.messageHandlers.ipc;
  const post = ipc.postMessage.bind(ipc);
  Object.defineProperty(ipc, 'postMessage', {
    configurable: true,
    value: async (text) => {
      const call = JSON.parse(text);
      const answer = await post(text);
      try {
        const r = JSON.parse(answer);
        if (call.cmd === 'plugin:http|fetch' && 'ok' in r) calls.set(r.ok, call.args.url);
        if (call.cmd === 'plugin:http|fetch_send' && 'ok' in r) answered.push(calls.get(call.args.rid));
      } catch {}
      return answer;
    },
  });
}
if (!location.hash.startsWith('#mini')) (async () => {
  try {
    const phone = await until('the phone field', () => labelled('شماره موبایل'));
    type(phone, '09120000001');
    (await until('the enabled submit button', () => {
      const b = phone.form.querySelector('button[type=submit]');
      return b && !b.disabled && b;
    })).click();
    type(await until('the code field', () => labelled('کد تأیید')), CODE);
    const name = await until('the account name', () => document.querySelector('.account-button-name')?.textContent.trim());
    await until('the device record answered', () => answered.some((u) => u?.includes('/user/device/update')));
    await document.fonts.ready;
    const snapshot = await attempt('e2e_snapshot', { path: PNG });
    report('signed-in', { name, snapshot, tokens: Object.keys((await invoke('tokens_get')) || {}).sort(),
                          through: answered.filter((u) => u?.includes('/api/v1/')).length });

    document.querySelector('.account-button').click();
    const dialog = await until('the sign-out dialog', () => document.querySelector('[role=dialog]'));
    const question = dialog.textContent.includes('میخواهید از حساب خود خارج شوید؟');
    buttonNamed(dialog, 'خروج').click();
    await until('the phone field again', () => labelled('شماره موبایل'));
    report('signed-out', { question, tokens: await invoke('tokens_get'),
                           account: !!document.querySelector('.account-button') });
  } catch (e) {
    report('failed', String(e && e.stack || e));
  }
})();
)js";
  const test::temp_dir home;
  // The script wraps the page's own `postMessage`. The answer to `plugin:http|fetch` carries a
  // request id, which is stored with its address; when `fetch_send` answers for that id, the
  // address is added to `answered`. The hash check keeps the mini window, which gets the same
  // script, from signing in as well.
  program_run run(home, script, {}, service.client_env(), e2e::demo_program);

  // An error in the page is reported as `failed`, not under this name, so the wait then runs out
  // and the message prints the page's error with both outputs.
  const auto signed_in = run.wait_for("signed-in", 120s);
  ASSERT_TRUE(signed_in) << run.all("failed") << run.output() << service.output();
  EXPECT_EQ(signed_in->at("name"), "شنونده نمایشی");
  EXPECT_EQ(signed_in->at("snapshot"), (json{{"ok", nullptr}}));
  // Two plain strings in braces make a JSON array, not a key and its value. The script sorts the
  // names, so the order is fixed.
  EXPECT_EQ(signed_in->at("tokens"), (json{"access", "refresh"}));
  // Counts answered API calls up to the moment the snapshot was taken. Further background requests
  // may raise it, hence a lower bound.
  EXPECT_GE(signed_in->at("through").get<int>(), 3) << "login, verify-otp and the device record at least";

  const auto signed_out = run.wait_for("signed-out", 60s);
  ASSERT_TRUE(signed_out) << run.all("failed") << run.output();
  // Compared whole: the dialog asked its question, no tokens are stored any more, and the account
  // button has gone from the page.
  EXPECT_EQ(*signed_out, (json{{"question", true}, {"tokens", nullptr}, {"account", false}}));

  // The service saw the page's requests: one code sent, one accepted, the device record of
  // the demo account, and its logout.
  EXPECT_EQ(statuses(service, "POST", "/api/v1/login"), std::vector<int>{200});
  EXPECT_EQ(statuses(service, "POST", "/api/v1/verify-otp"), std::vector<int>{200});
  const json recordings = control(service, "GET", "/recordings");
  ASSERT_TRUE(recordings.is_object()) << service.output();
  ASSERT_EQ(recordings["device-update"].size(), 1u) << recordings["device-update"];
  // The same user id is expected on the logout below, which ties both requests to the account that
  // signed in.
  EXPECT_EQ(recordings["device-update"][0]["user_id"], 1001);
  EXPECT_EQ(recordings["device-update"][0]["body"]["os_type"], "windows");
  ASSERT_EQ(recordings["logout"].size(), 1u) << control(service, "GET", "/requests?path=/api/v1/").dump(1);
  EXPECT_EQ(recordings["logout"][0]["user_id"], 1001);

  // cairo returns a surface even when reading fails, never a null pointer, so the status has to be
  // asked for. Reading the width of such a surface and destroying it are both allowed.
  cairo_surface_t *image = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << png;
  EXPECT_EQ(cairo_image_surface_get_width(image), 1440);
  cairo_surface_destroy(image);
}

TEST(DemoJourney, TheUpdaterInstallsTheSignedDemoUpdateAndRefusesATamperedPackage) {
#ifndef APP_DEMO_PROGRAM
  GTEST_SKIP() << "this tree has no demo program (configure with -DAPP_DEMO_PROGRAM=ON)";
#endif
  const test::temp_dir dir;
  const fs::path package = dir / "doderizirir-1.0.2.tar.gz";
  // The package holds an executable script and a larger file in a subfolder, so the checks at the
  // end cover contents, nested paths and size. Both offers carry the version 1.0.2.
  test::write_package(package,
                      {{.name = "doderi-zirir-demo", .content = "#!/bin/sh\necho 1.0.2\n", .mode = 0755},
                       {.name = "data/notes.txt", .content = std::string(64 * 1024, 'n')}});
  const e2e::demo_service service(dir, {"--update-package", package.string()});
  ASSERT_TRUE(service.ready()) << service.output();
  // Set before the program starts, because the page asks for an update as soon as its script runs.
  ASSERT_TRUE(control(service, "POST", "/options", {{"update_variant", "tampered"}}).is_object());

  // First the tampered package; then, once the test offers the signed one (the manifest's
  // address changes), that one is downloaded and installed.
  const std::string script = std::string(page_helpers) + R"js(
const url = (u) => u.rawJson.platforms['linux-x86_64'].url;
if (!location.hash.startsWith('#mini')) (async () => {
  try {
    const tampered = await invoke('plugin:updater|check', {});
    const refused = await attempt('plugin:updater|download', { rid: tampered.rid, channel: null });
    report('tampered', { version: tampered.version, url: url(tampered), refused });
    await invoke('plugin:resources|close', { rid: tampered.rid });
    let offer = null;
    for (const end = Date.now() + 60000; !offer && Date.now() < end; await tick()) {
      const u = await invoke('plugin:updater|check', {});
      if (url(u).includes('/t/')) await invoke('plugin:resources|close', { rid: u.rid });
      else offer = u;
    }
    const downloaded = await attempt('plugin:updater|download', { rid: offer.rid, channel: null });
    const installed = await attempt('plugin:updater|install', { rid: offer.rid });
    report('signed', { version: offer.version, current: offer.currentVersion, downloaded, installed });
  } catch (e) {
    report('failed', String(e && e.stack || e));
  }
})();
)js";
  const test::temp_dir home;
  // Test and page take turns. The page reports the refusal, then checks again about every 50 ms,
  // closing each offer whose address still contains `/t/`. Once the test has switched the service
  // over, the address changes and the page goes on to download and install. It gives up looking
  // after 60 seconds.
  program_run run(home, script, {}, service.client_env(), e2e::demo_program);
  const fs::path product = home / "data" / "DoderiZirir";

  const auto tampered = run.wait_for("tampered", 120s);
  ASSERT_TRUE(tampered) << run.all("failed") << run.output() << service.output();
  EXPECT_EQ(tampered->at("version"), "1.0.2");
  const json refused = tampered->at("refused");
  ASSERT_TRUE(refused.contains("err")) << refused;
  // The whole error is turned to text and searched for one word, so the test depends neither on
  // its shape nor on its exact wording.
  EXPECT_NE(refused["err"].dump().find("signature"), std::string::npos) << refused;
  std::error_code ec;
  // This has to be checked before the switch below: the signed update has the same version and
  // will be installed into this very folder.
  EXPECT_FALSE(fs::exists(product / "install" / "1.0.2", ec)) << "nothing is installed";

  // Releases the page from its loop. Doing this before the `tampered` report has arrived could let
  // the first check see the signed package.
  ASSERT_TRUE(control(service, "POST", "/options", {{"update_variant", "signed"}}).is_object());
  const auto signed_update = run.wait_for("signed", 120s);
  ASSERT_TRUE(signed_update) << run.all("failed") << run.output() << service.output();
  // `current` is the version the running program reports, still 1.0.1 here, since installing does
  // not replace the process that is running.
  EXPECT_EQ(*signed_update, (json{{"version", "1.0.2"},
                                  {"current", "1.0.1"},
                                  {"downloaded", {{"ok", nullptr}}},
                                  {"installed", {{"ok", nullptr}}}}));
  // The link's target is the bare folder name, relative to `install`, not a full path.
  EXPECT_EQ(fs::read_symlink(product / "install" / "current", ec), "1.0.2");
  const auto program = test::read_file(product / "install" / "1.0.2" / "doderi-zirir-demo");
  EXPECT_EQ(std::string(program.begin(), program.end()), "#!/bin/sh\necho 1.0.2\n");
  EXPECT_EQ(test::read_file(product / "install" / "1.0.2" / "data" / "notes.txt").size(), 64u * 1024);
  // Both packages were fetched through the proxy from the site host.
  EXPECT_EQ(statuses(service, "GET", "/windows/packages/"), (std::vector<int>{200, 200}));
}

}  // namespace
