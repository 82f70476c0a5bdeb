// The real program's local stores and log, reached from its page: device identity, session
// tokens and state files under a throw-away home, and the log file under its LOCALAPPDATA.
#include <gtest/gtest.h>

#include <regex>

#include "program_run.hpp"

namespace {

using e2e::json;
using e2e::program_run;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist reads as empty text, because the iterators of a stream that failed to
// open are at their end at once. The log test relies on this while it polls for a file that may
// not be there yet.
std::string read_text(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The commands in the list run strictly in turn, and later ones depend on earlier ones:
// `device_id` must see the prepared file before `forget` deletes it. Only the token race and the
// volume saves are issued without waiting.
TEST(LocalStores, AnswerFromThePageInTheRealClient) {
  const test::temp_dir home;
  const fs::path product = home / "config" / "DoderiZirir";
  fs::create_directories(product);
  // Written before the program starts, so that the first `device_id` has an identity to find.
  std::ofstream(product / "device.json") << R"({"device_id":"abc"})";

  program_run run(home, R"js(
(async () => {
  const out = {};
  for (const [key, cmd, args] of [
    ['device_id', 'device_id', {}], ['forget', 'device_id_forget', {}],
    ['device_id_after', 'device_id', {}], ['forget_again', 'device_id_forget', {}],
    ['dev_token', 'dev_access_token', { token: 'x' }],
    ['tokens_none', 'tokens_get', {}],
    ['tokens_set', 'tokens_set', { tokens: { access: 'a1' } }], ['tokens_got', 'tokens_get', {}],
    ['tokens_array', 'tokens_set', { tokens: ['a2', 'r2'] }], ['tokens_got_array', 'tokens_get', {}],
    ['tokens_bad', 'tokens_set', { tokens: { refresh: 'r' } }],
    ['state_none', 'state_load', { name: 'e2e' }],
    ['state_save', 'state_save', { name: 'e2e', json: '{"theme":"light"}' }],
    ['state_load', 'state_load', { name: 'e2e' }],
    ['state_bad_name', 'state_save', { name: 'Bad_Name', json: '{}' }],
    ['state_no_name', 'state_load', {}],
    ['state_bad_json', 'state_save', { name: 'e2e', json: 5 }],
  ]) out[key] = await attempt(cmd, args);
  // Writes issued without waiting take effect in the page's order: a refresh that was
  // still in flight never lands after sign-out's clear, and the last save wins.
  await Promise.all([attempt('tokens_set', { tokens: { access: 'late' } }), attempt('tokens_clear', {})]);
  out.tokens_after_clear = await attempt('tokens_get', {});
  const saves = [];
  for (let i = 0; i < 12; i++) saves.push(attempt('state_save', { name: 'volume', json: String(i) }));
  await Promise.all(saves);
  out.last_save = await attempt('state_load', { name: 'volume' });
  out.hardware = await attempt('device_hardware', {});
  report('stores', out);
})();
)js",
                  {});
  const auto out = run.wait_for("stores");
  ASSERT_TRUE(out) << "the page never reported";
  const auto ok = [](json v) { return json{{"ok", std::move(v)}}; };
  const auto err = [](json v) { return json{{"err", std::move(v)}}; };
  // Tokens may be given as an object or as an array in the order access, refresh: `['a2', 'r2']`
  // reads back as both members, while an object with only `access` reads back with a null
  // `refresh`. A missing `access` is refused. For `last_save` the loop issues 0 to 11, so the text
  // "11" must remain; any other number means the saves were reordered.
  const std::pair<const char *, json> rows[] = {
      // device identity
      {"device_id", ok("abc")},
      {"forget", ok(nullptr)},
      {"device_id_after", ok(nullptr)},
      {"forget_again", ok(nullptr)},
      {"dev_token", ok(nullptr)},
      // session tokens
      {"tokens_none", ok(nullptr)},
      {"tokens_set", ok(nullptr)},
      {"tokens_got", ok({{"access", "a1"}, {"refresh", nullptr}})},
      {"tokens_array", ok(nullptr)},
      {"tokens_got_array", ok({{"access", "a2"}, {"refresh", "r2"}})},
      {"tokens_bad", err("invalid args `tokens` for command `tokens_set`: missing field `access`")},
      {"tokens_after_clear", ok(nullptr)},
      // state files
      {"state_none", ok(nullptr)},
      {"state_save", ok(nullptr)},
      {"state_load", ok(R"({"theme":"light"})")},
      {"state_bad_name", err("invalid state name: Bad_Name")},
      {"state_no_name",
       err("invalid args `name` for command `state_load`: command state_load missing required key name")},
      {"state_bad_json",
       err("invalid args `json` for command `state_save`: invalid type: integer `5`, expected a string")},
      {"last_save", ok("11")},
  };
  // A mismatch does not stop the loop, so one run shows each command that answers differently,
  // named by the trace.
  for (const auto &[key, expected] : rows) {
    SCOPED_TRACE(key);
    EXPECT_EQ((*out)[key], expected);
  }
  // Brand and model depend on the machine running the test, so only their types are checked, and
  // null is accepted for either.
  const json hardware = (*out)["hardware"]["ok"];
  ASSERT_TRUE(hardware.is_object()) << (*out)["hardware"];
  for (const char *member : {"brand", "model"})
    EXPECT_TRUE(hardware[member].is_string() || hardware[member].is_null()) << member;

  // The second `device_id_forget` found no file and still answered ok, so forgetting can be
  // repeated.
  EXPECT_FALSE(fs::exists(product / "device.json")) << "device_id_forget deletes the file";
  // The page's text is stored byte for byte. The refused save with `json: 5` used this same name
  // later, so the check also shows that a bad argument leaves the earlier content alone.
  EXPECT_EQ(read_text(product / "state" / "e2e.json"), R"({"theme":"light"})");
  // The name is refused before anything is written under it.
  EXPECT_FALSE(fs::exists(product / "state" / "Bad_Name.json"));
}

// The page makes no report here, since its only act is to navigate away; the test watches the log
// file instead. The script sets its `sessionStorage` mark before navigating, so if it runs again
// in the same session it does not try a second time.
TEST(Log, ALineLandsRedactedInTheLogFileUnderLocalAppData) {
  const test::temp_dir home;
  const fs::path local = home / "local";
  // A refused navigation is logged by the shell; its address carries a token.
  program_run run(home, R"js(
(() => {
  if (sessionStorage.getItem('tried')) return;
  sessionStorage.setItem('tried', '1');
  location.href = 'https://example.com/?access_token=s3cret&x=1';
})();
)js",
                  {}, {"LOCALAPPDATA=" + local.string()});
  const fs::path file = local / "DoderiZirir" / "logs" / "tarnel.log";
  // The time is in UTC, with an optional fraction of one to nine digits. Only the token's value is
  // replaced: the parameter's name and the harmless `x=1` must survive, so cutting off the whole
  // query would fail the match.
  const std::regex line(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z \[WARN\] shell: refused navigation to )"
      R"(https://example\.com/\?access_token=\[redacted\]&x=1$)");
  // Kept outside the loop because the failure message and the search for the secret both use the
  // last text read.
  std::string text;
  bool found = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       !found && std::chrono::steady_clock::now() < deadline;) {
    // The whole file is read again on each round, so a line caught half written simply fails to
    // match and is seen complete on a later one.
    text = read_text(file);
    std::istringstream lines(text);
    // Once a line has matched, `found` stays true and the remaining lines are not tested.
    for (std::string l; std::getline(lines, l);) found = found || std::regex_match(l, line);
    if (!found) std::this_thread::sleep_for(50ms);  // polling a file another process writes
  }
  EXPECT_TRUE(found) << "log file " << file << " holds:\n" << text;
  // Covers the whole file, not just the matched line, so the token may not appear in any other
  // entry either.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(run.output().find("s3cret"), std::string::npos) << "the secret reached standard output or error";
}

}  // namespace
