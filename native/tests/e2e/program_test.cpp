// The real program under a throw-away X server and data folder: its page, its policy, the
// command bridge, "--minimised", a second start and deep links. A script given through the
// test build's DZ_TEST_SCRIPT drives the page and reports console lines "E2E {json}".
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "program_run.hpp"
#include "support.hpp"

// Each test starts the real program through program_run in a fresh temp_dir, lets a page script
// call commands or load pages, and compares the JSON that the script reports with exact expected
// values. The reports are stored by key as they arrive, so a test may wait for them in another
// order than the page sent them. The hand-over test also starts the program again with run_to_end,
// in the same home, and then watches the first process for the events this causes. The policy test
// recomputes hashes from the built front end and looks for them in the served header.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using e2e::program;
using e2e::program_run;

// Runs the program to its end (a second start), answering its exit code.
int run_to_end(const test::temp_dir &home, std::vector<std::string> args) {
  // These values equal the ones program_run gives the first process, so both starts share one home
  // and one runtime folder. The run's DZ_TEST_SCRIPT is not passed on.
  std::vector<std::string> env_text = {
      "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
      "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string()};
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // rfind with position 0 can match only at the start of the entry, which makes it a prefix
    // test: "PATH=/bin" passes, "MYPATH=/bin" does not.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
        entry.rfind("PATH=", 0) == 0)
      env_text.push_back(entry);
  }
  // By convention argv[0] is the program itself. It has to go in before the pointers below are
  // taken, since inserting moves the strings.
  args.insert(args.begin(), program);
  // The pointer lists borrow the strings' own buffers, so args and env_text must stay unchanged
  // until the spawn. Both lists need the closing null pointer because posix_spawn is given no
  // length.
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno. The -1 cannot be confused with a
  // real result, as exit codes and 128 plus a signal are never negative.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  // Returning only after the process has ended lets the caller treat the start as finished before
  // it looks for events.
  waitpid(pid, &status, 0);
  // A normal exit gives its own code, and a death by signal gives 128 plus the signal, as shells
  // do: SIGTERM, 15, becomes 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Builds the source expression by which a content security policy admits a script: the base64 of
// the SHA-256 of the file's bytes, in single quotes. The file is read in binary mode because one
// changed byte gives another hash.
std::string sha256_source(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // The 32 digest bytes encode to 44 characters, and EVP_EncodeBlock writes a closing NUL as well,
  // so 64 leaves room. Its return value leaves out the NUL, so the resize keeps exactly the 44.
  std::string b64(64, '\0');
  b64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()), digest, static_cast<int>(size))));
  return "'sha256-" + b64 + "'";
}

// Answers the nonce of the style-src directive, or an empty string when there is none. Since [^;]*
// cannot cross a semicolon, a nonce in a later directive is not taken: "style-src 'self'
// 'nonce-QUJD'; script-src 'self'" gives QUJD.
std::string style_nonce(const std::string &policy) {
  std::smatch m;
  const std::regex style(R"(style-src [^;]*'nonce-([A-Za-z0-9+/=]+)')");
  return std::regex_search(policy, m, style) ? m[1].str() : "";
}

TEST(Program, ServesThePageWithItsPolicyAndAFreshNonceOnEveryLoad) {
  const test::temp_dir home;
  program_run run(home, R"js(
(async () => {
  const load = async (path) => {
    const r = await fetch(path);
    return { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'), body: await r.text() };
  };
  report('first', await load('/index.html'));
  report('second', await load('/'));
  report('route', await load('/library/playlists/12'));
  const style = document.querySelector('style[nonce]');
  report('live-style', style ? style.nonce : null);
})();
)js",
                  {});
  const auto first = run.wait_for("first"), second = run.wait_for("second"), route = run.wait_for("route");
  ASSERT_TRUE(first && second && route) << "the page never reported";
  // The route has no file extension and is still expected to answer with an HTML page and status
  // 200, just like the index.
  for (const auto *answer : {&*first, &*second, &*route}) {
    EXPECT_EQ((*answer)["status"], 200);
    EXPECT_EQ((*answer)["type"], "text/html");
    EXPECT_NE((*answer)["csp"].get<std::string>().find("default-src 'self'"), std::string::npos);
  }
  const std::string nonce1 = style_nonce((*first)["csp"]), nonce2 = style_nonce((*second)["csp"]);
  // 24 base64 characters hold 16 to 18 bytes. This check also fails when style_nonce found
  // nothing, before two empty strings could be compared.
  EXPECT_EQ(nonce1.size(), 24u);
  EXPECT_NE(nonce1, nonce2) << "the nonce must change on every load";
  EXPECT_EQ((*first)["body"].get<std::string>().find("__STYLE_NONCE__"), std::string::npos);
  if ((*first)["body"].get<std::string>().find("nonce=") != std::string::npos) {
    EXPECT_NE((*first)["body"].get<std::string>().find("nonce=\"" + nonce1 + "\""), std::string::npos)
        << "the style element's nonce must be the policy's";
  }
  const auto live = run.wait_for("live-style");
  ASSERT_TRUE(live);
  // Null means the page has no style element with a nonce attribute, which is accepted. The script
  // reads the nonce property because browsers may hide the attribute's value from scripts.
  if (!live->is_null()) {
    EXPECT_NE(live->get<std::string>(), "__STYLE_NONCE__");
  }

  // Every script file of the built front end is admitted by its hash.
  const fs::path web = fs::path(APP_BINARY_DIR) / "../../build/web";
  // A set, so files with identical content are looked up once.
  std::set<std::string> hashes;
  for (const auto &entry : fs::recursive_directory_iterator(web))
    if (entry.path().extension() == ".js") hashes.insert(sha256_source(entry.path()));
  // Without this, a folder holding no scripts would let the loop below pass with nothing checked.
  ASSERT_FALSE(hashes.empty());
  for (const auto &hash : hashes)
    EXPECT_NE((*first)["csp"].get<std::string>().find(hash), std::string::npos) << hash;
}

TEST(Program, AnswersCommandsAndRefusesWithTheExactTexts) {
  const test::temp_dir home;
  program_run run(home, R"js(
(async () => {
  const calls = [
    ['dev_access_token', { anything: 1 }],
    ['Device_id', {}], ['device_id ', {}], ['DEV_ACCESS_TOKEN', {}], ['dev_access_tokens', {}],
    ['plugin:app|version', {}],
    ['plugin:event|listen', {}],
    ['plugin:event|listen', { event: 7 }],
    ['plugin:window|toggle_maximize', {}], ['plugin:window|is_visible', {}],
    ['plugin:window|set_size', { value: { width: 10, height: 10 } }], ['plugin:window|maximize', {}],
    ['plugin:process|exit', {}], ['plugin:os|hostname', {}], ['plugin:autostart|enable', {}],
    ['plugin:nothing|here', {}],
    ['plugin:opener|open_url', { url: 'mailto:someone@example.com' }],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }],
    ['plugin:deep-link|get_current', {}],
    ['plugin:updater|install', { rid: 999 }],
    ['plugin:resources|close', { rid: 999 }],
  ];
  const answers = [];
  for (const [cmd, args] of calls) answers.push([cmd, await attempt(cmd, args)]);
  report('answers', answers);
})();
)js",
                  {});
  const auto answers = run.wait_for("answers");
  ASSERT_TRUE(answers) << "the page never reported";
  // Some commands are called more than once, so answers are grouped by name in call order, and a
  // row's index picks the call: index 1 of plugin:opener|open_url is the file: address.
  std::map<std::string, std::vector<json>> by_name;
  for (const auto &a : *answers) by_name[a[0].get<std::string>()].push_back(a[1]);
  // These two build the same shapes that attempt() in the prelude returns, so whole answers can be
  // compared, including the absence of other keys.
  const auto ok = [](json v) { return json{{"ok", std::move(v)}}; };
  const auto err = [](json v) { return json{{"err", std::move(v)}}; };
  struct row {
    const char *name;
    std::size_t index;
    json expected;
  };
  const row rows[] = {
      // a command round trip
      {"dev_access_token", 0, ok(nullptr)},
      {"plugin:app|version", 0, ok("1.0.1")},
      // names differing in case, blanks or letters
      {"Device_id", 0, err("Command Device_id not found")},
      {"device_id ", 0, err("Command device_id  not found")},
      {"DEV_ACCESS_TOKEN", 0, err("Command DEV_ACCESS_TOKEN not found")},
      {"dev_access_tokens", 0, err("Command dev_access_tokens not found")},
      // malformed arguments
      {"plugin:event|listen", 0,
       err("invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing "
           "required key event")},
      {"plugin:event|listen", 1,
       err("invalid args `event` for command `plugin:event|listen`: invalid type: integer `7`, expected a "
           "string")},
      // the main page's grants and refusals
      {"plugin:window|toggle_maximize", 0, ok(nullptr)},
      {"plugin:window|is_visible", 0, ok(true)},
      {"plugin:window|set_size", 0, err("Command plugin:window|set_size not allowed by ACL")},
      {"plugin:window|maximize", 0, err("Command plugin:window|maximize not allowed by ACL")},
      {"plugin:process|exit", 0, err("Command plugin:process|exit not allowed by ACL")},
      {"plugin:os|hostname", 0, err("Command plugin:os|hostname not allowed by ACL")},
      {"plugin:autostart|enable", 0, err("Command plugin:autostart|enable not allowed by ACL")},
      {"plugin:nothing|here", 0, err("Command plugin:nothing|here not found")},
      {"plugin:opener|open_url", 0, err("Not allowed to open url mailto:someone@example.com")},
      {"plugin:opener|open_url", 1, err("Not allowed to open url file:///etc/passwd")},
      {"plugin:deep-link|get_current", 0, ok(nullptr)},
      // the updater is registered and reads its settings (no update was offered)
      {"plugin:updater|install", 0, err("no offered update has the id 999")},
      {"plugin:resources|close", 0, err("resource id 999 is invalid")},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    // Looking up a name that was never answered inserts an empty list. The assertion then stops
    // the test before the next line indexes past its end.
    ASSERT_GT(by_name[r.name].size(), r.index);
    EXPECT_EQ(by_name[r.name][r.index], r.expected);
  }
}

// Both listeners are registered before anything is reported. Once "visible" or "link" has arrived,
// a later event of either kind reaches the test as an "event" report.
constexpr const char *visibility_script = R"js(
(async () => {
  await invoke('plugin:event|listen', { event: 'window://shown' });
  await invoke('plugin:event|listen', { event: 'deep-link://new-url' });
  report('visible', await invoke('plugin:window|is_visible', {}));
  report('link', await invoke('plugin:deep-link|get_current', {}));
})();
)js";

TEST(Program, MinimisedStartKeepsMainHidden) {
  struct row {
    const char *name;
    std::vector<std::string> args;
    bool visible;
  };
  const row rows[] = {
      {"first argument", {"--minimised"}, false}, {"after another", {"--other", "--minimised"}, false},
      {"other case", {"--Minimised"}, true},      {"with more", {"--minimised=1"}, true},
      {"shortened", {"--minimise"}, true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    // A new home for each row keeps the starts apart. It is declared before run, so it is
    // destroyed after run's destructor has ended the program.
    const test::temp_dir home;
    program_run run(home, visibility_script, r.args);
    const auto visible = run.wait_for("visible");
    ASSERT_TRUE(visible);
    EXPECT_EQ(*visible, r.visible);
    if (!r.visible) {
      EXPECT_TRUE(run.all("event").empty()) << "no window://shown at start";
    }
  }
}

TEST(Program, SecondStartHandsOverAndShowsMain) {
  const test::temp_dir home;
  program_run run(home, visibility_script, {"--minimised", "doderizirir://album/1"});
  // wait_for answers an empty optional on a timeout, which is unequal to json(false), so a silent
  // page fails here too.
  ASSERT_EQ(run.wait_for("visible"), json(false));
  // The start-up list has more than one argument, so it carries no link.
  EXPECT_EQ(run.wait_for("link"), json(nullptr));

  struct row {
    const char *name;
    std::vector<std::string> args;
    json link;  // the deep-link event's payload, or null for none
  };
  const row rows[] = {
      {"no arguments", {}, nullptr},
      {"one link", {"doderizirir://playlist/42"}, json::array({"doderizirir://playlist/42"})},
      {"scheme in other case", {"DoderiZirir://track/7"}, json::array({"DoderiZirir://track/7"})},
      {"two links", {"doderizirir://a", "doderizirir://b"}, nullptr},
      {"other scheme", {"https://example.com/"}, nullptr},
      {"not a url", {"hello"}, nullptr},
  };
  // Running totals over all rows, as one process collects every event. A start always adds one
  // shown event and a valid single link adds one more: after "one link" the totals are 2 and 1, so
  // 3 events, and after the last row 6 and 2, so 8.
  std::size_t shown = 0, links = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(run_to_end(home, r.args), 0);
    ++shown;
    if (!r.link.is_null()) ++links;
    ASSERT_TRUE(run.wait_count("event", shown + links));
    const auto events = run.all("event");
    // The order matters: the link event comes first and the shown event last, which is why the
    // link is looked for at the second place from the end.
    EXPECT_EQ(events.back(), (json{{"event", "window://shown"}, {"payload", nullptr}}));
    if (!r.link.is_null()) {
      EXPECT_EQ(events[events.size() - 2], (json{{"event", "deep-link://new-url"}, {"payload", r.link}}));
    }
  }
  // wait_count is satisfied by at least the wanted number, so only this comparison notices a
  // surplus event.
  EXPECT_EQ(run.all("event").size(), shown + links) << "no event beyond the expected ones";
}

TEST(Program, StartWithALinkMakesItTheCurrentOne) {
  const test::temp_dir home;
  program_run run(home, visibility_script, {"doderizirir://album/9"});
  // The link is the only argument here. In the test above, the same kind of link beside
  // "--minimised" gives null.
  EXPECT_EQ(run.wait_for("link"), json::array({"doderizirir://album/9"}));
  EXPECT_EQ(run.wait_for("visible"), json(true));
}

}  // namespace

namespace {

TEST(Program, RefusesToLeaveItsOwnOriginOrOpenWindows) {
  const test::temp_dir home;
  program_run run(home, R"js(
(async () => {
  if (sessionStorage.getItem('tried')) { report('reloaded', location.href); return; }
  sessionStorage.setItem('tried', '1');
  const opened = window.open('https://example.com/');
  location.href = 'https://example.com/';
  await new Promise((r) => setTimeout(r, 1500));
  report('stayed', { href: location.href, opened: opened !== null });
})();
)js",
                  {});
  // Session storage outlives a reload, so a page loaded again reports "reloaded" and never
  // "stayed", and this wait then comes back empty.
  const auto stayed = run.wait_for("stayed", 30s);
  ASSERT_TRUE(stayed) << "the page left its origin";
  EXPECT_EQ((*stayed)["href"].get<std::string>().rfind("app://localhost/", 0), 0u);
  // window.open answers null when no window was made.
  EXPECT_EQ((*stayed)["opened"], false);
}

}  // namespace

namespace {

TEST(Program, RestartStartsTheProgramAnewWithTheSameArguments) {
  const test::temp_dir home;
  program_run run(home, R"js(
(async () => {
  report('started', await invoke('plugin:deep-link|get_current', {}));
  // Only the first run restarts (local storage is the data folder's, so it outlives the exec;
  // should its write be lost, the harness still ends the run).
  if (!localStorage.getItem('restarted')) {
    localStorage.setItem('restarted', '1');
    await invoke('plugin:process|restart', {});
  }
})();
)js",
                  {"doderizirir://track/5"});
  // The new process is the running instance again (it does not hand over to itself) and
  // reads the same arguments.
  ASSERT_TRUE(run.wait_count("started", 2, 60s));
  // Index 0 is the first process's report and index 1 the restarted one's. Both arrive through the
  // same output pipe, and the assertion above guarantees that the second exists.
  EXPECT_EQ(run.all("started")[1], json::array({"doderizirir://track/5"}));
}

}  // namespace
