// The page HTTP client against a real loopback HTTPS server: scopes and redirects, bodies
// both ways, back-pressure and cancelling, cookies kept on disk, and hostile servers.
#include "shell/http_client.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "fakes/https_server.hpp"
#include "shell/bridge.hpp"
#include "shell/http_engine.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::http::engine;
using shell::http::outcome;

// The refused host is among the server's names too, so that its refusal can be put down to the
// scope and not to a name the server does not know.
const std::vector<std::string> names = {"api.test", "cdn.test", "other.test"};

// Turns a callback that never comes into an ordinary error after ten seconds, so a lost answer
// fails one test instead of hanging the run. `get()` empties the future, so a future can be waited
// for once.
template <class T>
outcome<T> wait(std::future<outcome<T>> &f) {
  if (f.wait_for(10s) != std::future_status::ready)
    return std::unexpected(std::string("test: no answer in 10 s"));
  return f.get();
}

outcome<shell::http::response_head> send(engine &e, std::uint64_t id, const std::string &owner = "main") {
  // The callback shares ownership of the promise because it may still run after `wait()` has given
  // up and this function has returned. It must run at most once, since setting a promise a second
  // time throws.
  auto p = std::make_shared<std::promise<outcome<shell::http::response_head>>>();
  auto f = p->get_future();
  e.send(id, owner, [p](auto head) { p->set_value(std::move(head)); });
  return wait(f);
}

// Asks for one piece of at most `max` bytes. The piece also says whether the body has ended, so a
// caller that wants everything has to loop, as `read_all()` does.
outcome<shell::http::body_piece> read(engine &e, std::uint64_t id, std::size_t max = 1 << 20,
                                      const std::string &owner = "main") {
  auto p = std::make_shared<std::promise<outcome<shell::http::body_piece>>>();
  auto f = p->get_future();
  e.read(id, owner, max, [p](auto piece) { p->set_value(std::move(piece)); });
  return wait(f);
}

outcome<std::string> read_all(engine &e, std::uint64_t id) {
  std::string out;
  for (;;) {
    auto piece = read(e, id);
    if (!piece) return std::unexpected(piece.error());
    // The bytes are added before `end` is looked at, because the last piece may carry data as
    // well. An error in the middle discards what was gathered so far.
    out += piece->bytes;
    if (piece->end) return out;
  }
}

// Waits for `done` with a deadline; polling, never a fixed sleep.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
  // The steady clock is unaffected by changes to the system time. The deadline is checked between
  // calls of `done()`, so a condition that sleeps can run past the limit by the length of one
  // call.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The server, a client trusting it, and a scope admitting api.test and cdn.test's "/ok*".
class HttpClient : public ::testing::Test {
protected:
  // Gives every test an engine with default options. Tests that need a short timeout, a small
  // buffer or a cookie folder call `start()` again with their own.
  void SetUp() override { start({}); }

  void start(shell::http::client_options options) {
    // The fixture lets go of the previous engine before it starts the next one, so the two do not
    // work side by side, for instance on the same cookie folder.
    m_engine.reset();
    // The certificate file and the name resolution are always overwritten here, so a test need not
    // set them and cannot change them through `options`.
    options.ca_file = server.ca_file().string();
    options.resolve = server.resolve_entries();
    auto e = engine::start(std::move(options));
    ASSERT_TRUE(e) << e.error();
    m_engine = std::move(*e);
  }

  // The port belongs in the address and equally in the patterns of `scope()`, since a pattern
  // without a port does not match an address with a port other than the default.
  std::string url(const std::string &host, const std::string &path) const {
    return "https://" + host + ":" + std::to_string(server.port()) + path;
  }

  shell::url_scope scope() const {
    // The pattern for the second host ends in `/ok*`, so it also admits `/ok-echo`, which the
    // header test relies on, but not `/secret`.
    return {.allow = {url("api.test", "/*"), url("cdn.test", "/ok*")}, .deny = {}};
  }

  outcome<std::uint64_t> open(const std::string &address, shell::http::request r = {}) {
    r.url = address;
    r.scope = scope();
    // The default owner is the one that `send()` and `read()` assume. A request opened for another
    // owner has to be sent and read with that name, or it is refused.
    if (r.owner.empty()) r.owner = "main";
    return m_engine->open(std::move(r));
  }

  // Opens, sends and reads the whole body.
  outcome<std::pair<shell::http::response_head, std::string>> fetch(const std::string &address,
                                                                    shell::http::request r = {}) {
    auto id = open(address, std::move(r));
    if (!id) return std::unexpected(id.error());
    auto head = send(*m_engine, *id);
    if (!head) return std::unexpected(head.error());
    if (head->body) {  // it came with the head
      // The bytes are taken out before `*head` is moved into the pair. There is nothing left to
      // read in this case: a request whose body came with its head is already closed, and
      // `read_all()` would fail on it.
      std::string bytes = std::move(head->body->bytes);
      return std::make_pair(std::move(*head), std::move(bytes));
    }
    auto body = read_all(*m_engine, *id);
    if (!body) return std::unexpected(body.error());
    return std::make_pair(std::move(*head), std::move(*body));
  }

  std::vector<test::http_request> requests_to(const std::string &host) const {
    std::vector<test::http_request> out;
    // The Host header carries the port as well, as in `api.test:8443`, so the name is compared as
    // a prefix.
    for (auto &r : server.requests())
      if (r.header("host").starts_with(host)) out.push_back(r);
    return out;
  }

  // The member order matters because destruction runs backwards: the engine goes first, then the
  // server, and last this function, which the server calls through `this`. A test sets it before
  // its first request.
  std::function<void(const test::http_request &, test::https_connection &)> handler;
  test::https_server server{[this](const test::http_request &r, test::https_connection &c) { handler(r, c); },
                            {.dns_names = names}};
  std::shared_ptr<engine> m_engine;
};

// Answers a small routing table of redirects.
void redirects(const test::http_request &r, test::https_connection &c, std::uint16_t port) {
  // Returns nothing, so the table below can write `return to(...)` in a function without a result.
  // The casts to void on the other lines serve the same purpose, since `write()` does return a
  // value.
  const auto to = [&](int status, const std::string &location) {
    c.write(test::http_answer(status, {{"Location", location}}, "moved"));
  };
  const std::string other = "https://other.test:" + std::to_string(port);
  const std::string cdn = "https://cdn.test:" + std::to_string(port);
  const std::string &t = r.target;
  if (t == "/ok" || t.starts_with("/ok?")) return (void)c.write(test::http_answer(200, {}, "fine"));
  if (t == "/to-cdn") return to(302, cdn + "/ok");
  // Resolved against `/a/to-relative`, the location `../ok?x=1` leads to `/ok?x=1` on the same
  // host, which is why the first rule also accepts a query.
  if (t == "/a/to-relative") return to(301, "../ok?x=1");
  if (t == "/to-other") return to(302, other + "/ok");
  // The encoded dots cancel the `/ok` segment, so the target is really `/secret`. Compared as
  // plain text it would begin with `/ok` and seem to fit the scope.
  if (t == "/to-cdn-dots") return to(307, cdn + "/ok/%2e%2e/secret");
  if (t == "/to-cdn-outside") return to(308, cdn + "/secret");
  if (t == "/to-file") return to(302, "file:///etc/passwd");
  if (t == "/to-ftp") return to(302, "ftp://api.test/x");
  if (t == "/loop") return to(302, "/loop");
  if (t == "/no-location") return (void)c.write(test::http_answer(302, {}, "stay"));
  if (t.starts_with("/hop/")) {
    // The number is how many redirects are still to come, read from behind the five characters of
    // `/hop/`. Starting at `/hop/10` takes ten redirects to arrive, which is just allowed, and
    // `/hop/11` needs one more than the limit.
    const int left = std::stoi(t.substr(5));
    if (left == 0) return (void)c.write(test::http_answer(200, {}, "arrived"));
    return to(302, "/hop/" + std::to_string(left - 1));
  }
  // `/secret` has no rule and ends here, so a request that got past the scope would show up as an
  // answered 404 and not as the expected error.
  c.write(test::http_answer(404, {}, "no"));
}

TEST_F(HttpClient, ChecksTheAddressAndEveryRedirectAgainstTheScope) {
  handler = [this](auto &r, auto &c) { redirects(r, c, server.port()); };
  const std::string port = std::to_string(server.port());
  struct row {
    const char *name;
    std::string address;
    int status;                  // 0: the request fails
    std::string final_or_error;  // the answering address, or the failure's text
    bool redirected = false;
  };
  const row cases[] = {
      // followed
      {"plain", url("api.test", "/ok"), 200, url("api.test", "/ok")},
      {"to another allowed host", url("api.test", "/to-cdn"), 200, url("cdn.test", "/ok"), true},
      {"relative", url("api.test", "/a/to-relative"), 200, url("api.test", "/ok?x=1"), true},
      {"ten hops", url("api.test", "/hop/10"), 200, url("api.test", "/hop/0"), true},
      {"a 3xx without Location is the answer", url("api.test", "/no-location"), 302,
       url("api.test", "/no-location")},
      {"dot segments resolved first", url("api.test", "/x/../ok"), 200, url("api.test", "/ok")},
      // refused before anything is sent
      {"host outside", url("other.test", "/ok"), 0,
       "url not allowed on the configured scope: https://other.test:" + port + "/ok"},
      {"path outside on an allowed host", url("cdn.test", "/secret?token=x"), 0,
       "url not allowed on the configured scope: https://cdn.test:" + port + "/secret"},
      {"encoded dots out of an allowed path", url("cdn.test", "/ok/%2e%2e/secret"), 0,
       "url not allowed on the configured scope: https://cdn.test:" + port + "/secret"},
      {"plain http", "http://api.test:" + port + "/ok", 0,
       "url not allowed on the configured scope: http://api.test:" + port + "/ok"},
      {"a local file", "file:///etc/passwd", 0,
       "url not allowed on the configured scope: file:///etc/passwd"},
      {"no host", "https://", 0, "url not allowed on the configured scope: https://"},
      {"user information", "https://me:pw@api.test:" + port + "/ok", 0,
       "url not allowed on the configured scope: https://api.test:" + port + "/ok"},
      // refused at the hop
      {"redirect to a host outside", url("api.test", "/to-other"), 0,
       "url not allowed on the configured scope: https://other.test:" + port + "/ok"},
      {"redirect out of the path", url("api.test", "/to-cdn-outside"), 0,
       "url not allowed on the configured scope: https://cdn.test:" + port + "/secret"},
      {"redirect with encoded dots", url("api.test", "/to-cdn-dots"), 0,
       "url not allowed on the configured scope: https://cdn.test:" + port + "/secret"},
      {"redirect to a file", url("api.test", "/to-file"), 0,
       "url not allowed on the configured scope: file:///etc/passwd"},
      {"redirect to another scheme", url("api.test", "/to-ftp"), 0,
       "url not allowed on the configured scope: ftp://api.test/x"},
      {"redirect loop", url("api.test", "/loop"), 0, "too many redirects (more than 10)"},
      {"eleven hops", url("api.test", "/hop/11"), 0, "too many redirects (more than 10)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fetch(c.address);
    if (c.status == 0) {
      ASSERT_FALSE(got) << "answered " << got->first.status;
      // The expected texts leave out the query and the user information: neither `?token=x` nor
      // `me:pw@` appears in them. The row with user information is refused although its host, port
      // and path are all inside the scope.
      EXPECT_EQ(got.error(), c.final_or_error);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->first.status, c.status);
      EXPECT_EQ(got->first.url, c.final_or_error);
      EXPECT_EQ(got->first.redirected, c.redirected);
    }
  }
  // An error text alone would not prove that nothing was sent, so the server's own record is
  // checked too. For the second host that record may hold `/ok` and no other target.
  EXPECT_TRUE(requests_to("other.test").empty()) << "a refused host was contacted";
  for (const auto &r : requests_to("cdn.test")) EXPECT_EQ(r.target, "/ok");
  // Requests are freed some time after the last answer reached the test, so the count is polled
  // instead of being compared at once.
  EXPECT_TRUE(eventually([&] { return m_engine->live() == 0; })) << "finished requests were not freed";
}

TEST_F(HttpClient, SendsTheBodiesAndHeadersThePageGave) {
  handler = [this](const test::http_request &r, test::https_connection &c) {
    if (r.target == "/see-other") return (void)c.write(test::http_answer(303, {{"Location", "/echo"}}));
    if (r.target == "/keep") return (void)c.write(test::http_answer(307, {{"Location", "/echo"}}));
    if (r.target == "/to-cdn")
      return (void)c.write(test::http_answer(302, {{"Location", url("cdn.test", "/ok-echo")}}));
    // The body travels as base64 because the JSON library throws when it has to write a string
    // that is not valid UTF-8, and the byte 0xFF used below is not.
    json seen = {{"method", r.method},
                 {"body", shell::http::base64_encode(r.body)},
                 {"type", r.header("content-type")},
                 {"auth", r.header("authorization")},
                 {"agent", r.header("user-agent")}};
    c.write(test::http_answer(200, {{"Content-Type", "application/json"}}, seen.dump()));
  };
  const auto echo = [&](const std::string &address, shell::http::request r) -> json {
    auto got = fetch(address, std::move(r));
    // A failed request becomes a JSON string with the error text, so a comparison against the
    // expected object fails and prints the reason.
    if (!got) return got.error();
    json seen = json::parse(got->second);
    // The answer of `/ok-echo` has no body entry, so the decoding back to raw bytes is done only
    // where one is present.
    if (seen.contains("body")) seen["body"] = *shell::http::base64_decode(seen["body"].get<std::string>());
    return seen;
  };
  const shell::http::header_list auth = {{"Authorization", "Bearer t"}, {"User-Agent", "Test/1"}};

  auto text =
      echo(url("api.test", "/echo"),
           {.method = "post", .headers = {{"Content-Type", "application/json"}}, .body = "{\"a\":1}"});
  // The method was given as `post` and must arrive in capitals. The empty agent shows that the
  // client adds no User-Agent of its own when the page gives none.
  EXPECT_EQ(text, (json{{"method", "POST"},
                        {"body", "{\"a\":1}"},
                        {"type", "application/json"},
                        {"auth", ""},
                        {"agent", ""}}));

  // The length has to be given because the first byte is zero; without it the string would end
  // there and be empty.
  const std::string bytes("\x00\xff\x01", 3);
  auto raw = echo(url("api.test", "/echo"), {.method = "PUT", .body = bytes});
  EXPECT_EQ(raw["method"], "PUT");
  EXPECT_EQ(raw["body"], bytes);
  EXPECT_EQ(raw["type"], "") << "no type the page did not give";
  // A POST without a body (a sign-out) still sends an empty one, and no type either.
  auto bare = echo(url("api.test", "/echo"), {.method = "POST", .headers = auth});
  EXPECT_EQ(
      bare,
      (json{{"method", "POST"}, {"body", ""}, {"type", ""}, {"auth", "Bearer t"}, {"agent", "Test/1"}}));

  auto form = echo(url("api.test", "/echo"),
                   {.method = "POST",
                    .headers = {{"Content-Type", "text/plain"}},
                    .form = std::vector<shell::http::form_part>{
                        {.name = "title", .data = "سلام"},
                        {.name = "cover", .data = "PNG", .filename = "c.png", .type = "image/png"}}});
  // The `text/plain` that the page set must give way here: the receiver can split the parts only
  // with the boundary named in this header.
  EXPECT_TRUE(form["type"].get<std::string>().starts_with("multipart/form-data; boundary=")) << form;
  // A part without a type or file name has just its name line, so the blank line and the value
  // follow directly.
  EXPECT_NE(form["body"].get<std::string>().find("name=\"title\"\r\n\r\nسلام"), std::string::npos);
  EXPECT_NE(form["body"].get<std::string>().find("filename=\"c.png\"\r\nContent-Type: image/png\r\n\r\nPNG"),
            std::string::npos);

  // A 303 turns into a GET without the body; a 307 keeps both.
  auto seen = echo(url("api.test", "/see-other"), {.method = "POST", .headers = auth, .body = "x"});
  // The Authorization header survives because the redirect stays on the same host and port. The
  // body and its type are dropped together with the change of method.
  EXPECT_EQ(seen,
            (json{{"method", "GET"}, {"body", ""}, {"type", ""}, {"auth", "Bearer t"}, {"agent", "Test/1"}}));
  auto kept = echo(url("api.test", "/keep"), {.method = "POST", .headers = auth, .body = "x"});
  EXPECT_EQ(kept["method"], "POST");
  EXPECT_EQ(kept["body"], "x");
  // The bearer token stays with its origin.
  handler = [inner = handler](const test::http_request &r, test::https_connection &c) {
    // `inner` is a copy of the previous handler taken before the assignment, so other targets,
    // including the redirect `/to-cdn` itself, are still answered by the old code. A reference to
    // `handler` would make it call itself without end.
    if (r.target == "/ok-echo") {
      c.write(test::http_answer(200, {}, json{{"auth", r.header("authorization")}}.dump()));
      return;
    }
    inner(r, c);
  };
  // The second host is inside the scope and the redirect is followed, yet the token must not
  // arrive there: being allowed to contact a host does not make it the same origin.
  EXPECT_EQ(echo(url("api.test", "/to-cdn"), {.headers = auth}), (json{{"auth", ""}}));

  // What the client owns, the page cannot set.
  struct row {
    shell::http::request r;
    std::string error;
  };
  // These are refused by `open()`, before there is anything to send. The value of `X-A` contains a
  // line break, which on the wire would begin a second header named `X-B`.
  const row refused[] = {
      {{.headers = {{"Host", "other.test"}}}, "header not allowed: Host"},
      {{.headers = {{"Content-Length", "1"}}}, "header not allowed: Content-Length"},
      {{.headers = {{"X-A", "1\r\nX-B: 2"}}}, "invalid header: X-A"},
      {{.headers = {{"Bad Name", "1"}}}, "invalid header: Bad Name"},
      {{.method = "GET", .body = "x"}, "a GET or HEAD request cannot have a body"},
      {{.method = "TRACE"}, "method not allowed: TRACE"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.error);
    auto id = open(url("api.test", "/echo"), c.r);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.error);
  }
}

// A body that never ends, written as fast as the client takes it.
struct endless {
  // Both members are atomic because the test reads them while the server is still busy in
  // `serve()`.
  std::atomic<std::size_t> written{0};
  std::atomic<bool> stopped{false};
  void serve(test::https_connection &c) {
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The chunk size is written in hexadecimal: `10000` stands for 65536 bytes, the same 0x10000
    // as the payload. The closing chunk of size zero is never sent, so the client cannot see an
    // end. The loop stops when a write fails.
    const std::string piece = std::string("10000\r\n") + std::string(0x10000, 'x') + "\r\n";
    while (c.write(piece)) written += 0x10000;
    stopped = true;
    c.close();
  }
};

TEST_F(HttpClient, HoldsBackAServerThePageDoesNotReadAndCancelsMidBody) {
  start({.body_buffer = 1 << 20});
  endless body;
  handler = [&](auto &, auto &c) { body.serve(c); };
  auto id = open(url("api.test", "/endless"));
  ASSERT_TRUE(id);
  ASSERT_TRUE(send(*m_engine, *id));

  // Unread, the transfer pauses: what the server could write stops growing.
  std::size_t last = 0;
  // Two readings 100 ms apart must agree. The first has to be above zero, or a transfer that had
  // not begun yet would pass as held back. The condition also stores the reading in `last` for the
  // comparisons below.
  EXPECT_TRUE(eventually([&] {
    const std::size_t now = body.written;
    std::this_thread::sleep_for(100ms);
    return now > 0 && (last = body.written) == now;
  })) << "the server was never held back";
  // The bound of 64 MiB is far above the 1 MiB buffer set for the client, because data sitting in
  // the sockets' buffers counts as written too.
  EXPECT_LT(last, std::size_t{64} << 20);

  // Reading lets it go on; each piece respects the reader's limit.
  std::size_t got = 0;
  // Forty reads can take up to 12,000,000 bytes, well beyond the 1 MiB buffer, so the transfer has
  // to resume and the server's count must rise above `last`.
  for (int i = 0; i < 40; ++i) {
    auto piece = read(*m_engine, *id, 300000);
    ASSERT_TRUE(piece) << piece.error();
    EXPECT_LE(piece->bytes.size(), 300000u);
    got += piece->bytes.size();
  }
  EXPECT_GT(body.written.load(), last);

  // A read waiting when the request is cancelled hears so; the connection is closed and
  // the request freed.
  auto p = std::make_shared<std::promise<outcome<shell::http::body_piece>>>();
  auto waiting = p->get_future();
  // With this much room the read takes what is buffered, which makes it likely that the one-byte
  // read after it has to wait.
  auto drain = read(*m_engine, *id, std::size_t{64} << 20);  // empty the buffer first
  ASSERT_TRUE(drain);
  m_engine->read(*id, "main", 1, [p](auto piece) { p->set_value(std::move(piece)); });
  m_engine->cancel(*id, "main");
  auto last_read = wait(waiting);
  // Success is accepted as well, because the server keeps writing and a byte may arrive between
  // the read and the cancel. Only if the read fails must it give the cancellation as the reason.
  if (!last_read) {
    EXPECT_EQ(last_read.error(), "request cancelled");
  }
  // The handler holds `body` by reference, so the test must not end while it is being used.
  // `stopped` is the last member that `serve()` touches, which makes this wait enough.
  EXPECT_TRUE(eventually([&] { return body.stopped.load(); })) << "the connection stayed open";
  EXPECT_TRUE(eventually([&] { return m_engine->live() == 0; }));
  auto after = read(*m_engine, *id);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "no open request " + std::to_string(*id));
}

TEST_F(HttpClient, DropsTheRequestsOfAPageThatWentAway) {
  endless a, b;
  // The target decides which counter a request uses, so the test can tell which of the two
  // connections was closed.
  handler = [&](const test::http_request &r, auto &c) { (r.target == "/a" ? a : b).serve(c); };
  auto main = open(url("api.test", "/a"), {.owner = "main"});
  auto other = open(url("api.test", "/b"), {.owner = "other"});
  ASSERT_TRUE(main && other);
  ASSERT_TRUE(send(*m_engine, *main));
  ASSERT_TRUE(send(*m_engine, *other, "other"));
  // One page cannot read or end another's request.
  EXPECT_FALSE(read(*m_engine, *other, 10, "main"));
  // Comes from the wrong owner and must have no effect. It reports nothing here; the successful
  // read near the end of the test is the proof.
  m_engine->cancel(*other, "main");
  m_engine->drop_owner("main");
  EXPECT_TRUE(eventually([&] { return a.stopped.load(); }));
  EXPECT_FALSE(read(*m_engine, *main));
  auto piece = read(*m_engine, *other, 10, "other");
  EXPECT_TRUE(piece) << "another page's request must live on";
  // The second transfer is ended by its own owner, and the wait after it keeps `b` alive until the
  // handler no longer uses it.
  m_engine->cancel(*other, "other");
  EXPECT_TRUE(eventually([&] { return b.stopped.load(); }));
}

TEST_F(HttpClient, KeepsCookiesInItsOwnFile) {
  const test::temp_dir dir;
  const auto folder = dir / "http";
  handler = [](const test::http_request &r, test::https_connection &c) {
    if (r.target == "/login") {
      c.write(test::http_answer(200, {{"Set-Cookie", "sid=abc123; Path=/; Max-Age=3600; Secure; HttpOnly"}}));
      return;
    }
    // Any target but `/login` answers with the Cookie header it received, so the body read by the
    // test is exactly what the client sent.
    c.write(test::http_answer(200, {}, r.header("cookie")));
  };
  start({.cookie_dir = folder});
  ASSERT_TRUE(fetch(url("api.test", "/login")));
  auto same_run = fetch(url("api.test", "/who"));
  ASSERT_TRUE(same_run);
  EXPECT_EQ(same_run->second, "sid=abc123");
  // The file is examined after the fixture has let go of the engine, so the checks see what a
  // finished run leaves behind.
  m_engine.reset();

  struct stat info {};
  ASSERT_EQ(::stat((folder / ".cookies").c_str(), &info), 0);
  // The mask cuts off the file type bits and leaves the permissions: the owner may read and write
  // the file, and group and others get nothing. The folder adds the execute bit, which is needed
  // to enter it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const auto text = test::read_file(folder / ".cookies");
  EXPECT_NE(std::string(text.begin(), text.end()).find("sid\tabc123"), std::string::npos);

  start({.cookie_dir = folder});  // a new run reads them back
  // `/login` is not fetched again, so the cookie can only come from the file. Its lifetime of 3600
  // seconds keeps it valid across the restart.
  auto next_run = fetch(url("api.test", "/who"));
  ASSERT_TRUE(next_run);
  EXPECT_EQ(next_run->second, "sid=abc123");
  // The cookie was set without a Domain attribute, which ties it to the host that sent it.
  auto elsewhere = fetch(url("cdn.test", "/ok"));
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->second, "") << "a cookie reached another host";
}

TEST_F(HttpClient, HostileServersEndInAClearError) {
  // The timeout is much shorter than the 10 s stalls below and the 10 s limit in `wait()`, so the
  // client's own message is the one that arrives.
  start({.idle_timeout = 300ms});
  handler = [](const test::http_request &r, test::https_connection &c) {
    const std::string &t = r.target;
    if (t == "/long-line")
      return (void)c.write("HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n");
    if (t == "/huge-line")
      return (void)c.write("HTTP/1.1 200 OK\r\nX-Long: " + std::string(300000, 'a') + "\r\n\r\n");
    // The explicit length of 50 covers the whole answer, counting the zero byte. Without it the
    // string would end at that byte and the case would test a cut-off header.
    if (t == "/nul")
      return (void)c.write(std::string("HTTP/1.1 200 OK\r\nX-Nul: a\0b\r\nContent-Length: 0\r\n\r\n", 50));
    // Each line stays below the limit of 16384 bytes, so the limit on their sum must act: 40 lines
    // of about 10,000 bytes make some 400,000, and 262144 is passed during the 27th.
    if (t == "/many-lines") {
      std::string head = "HTTP/1.1 200 OK\r\n";
      for (int i = 0; i < 40; ++i) head += "X-" + std::to_string(i) + ": " + std::string(10000, 'b') + "\r\n";
      return (void)c.write(head + "\r\n");
    }
    if (t == "/stall-head") return (void)c.stall(10s);
    // Four of the promised 100 bytes arrive and then nothing, with the connection still open.
    // `/short-body` sends the same bytes but closes, and must be told apart from a timeout.
    if (t == "/stall-body") {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
      c.stall(10s);
      return;
    }
    if (t == "/short-body") {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
      c.close();
      return;
    }
    c.close();  // "/drop": nothing at all
  };
  struct row {
    const char *path;
    std::string error;
  };
  const row cases[] = {
      {"/long-line", "the server sent a header line longer than 16384 bytes"},
      {"/huge-line", "the server sent a header line longer than 16384 bytes"},
      {"/nul", "nul byte"},
      {"/many-lines", "the server's headers exceed 262144 bytes"},
      {"/stall-head", "no data from api.test for 300 ms"},
      {"/stall-body", "no data from api.test for 300 ms"},
      {"/short-body", "the answer from api.test ended early"},
      {"/drop", "api.test closed the connection without answering"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    auto got = fetch(url("api.test", c.path));
    ASSERT_FALSE(got);
    std::string error = got.error();
    // For this row the message is compared in lower case, so the check does not depend on how the
    // text is capitalised.
    if (c.error == "nul byte")
      for (auto &ch : error) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(error.find(c.error), std::string::npos) << got.error();
  }
  EXPECT_TRUE(eventually([&] { return m_engine->live() == 0; }));
}

// The commands as a page calls them: the documented shapes, base64 bodies, argument errors.
TEST_F(HttpClient, PluginAnswersInTheDocumentedShapes) {
  handler = [](const test::http_request &r, test::https_connection &c) {
    c.write(test::http_answer(201, {{"Content-Type", "text/plain"}, {"X-Latin", "caf\xe9"}},
                              r.method + ":" + r.body));
  };
  // Bodies of up to 4 bytes come with the head; longer ones are read.
  shell::http::plugin plugin(
      {.ca_file = server.ca_file().string(), .inline_body = 4, .resolve = server.resolve_entries()});
  shell::context ctx;
  const test::temp_dir home;
  ctx.identifier = "test.client";
  const char *saved = std::getenv("XDG_DATA_HOME");
  // The value is copied at once, since the pointer from `getenv` may become invalid when `setenv`
  // changes the variable. Afterwards `saved` serves only to tell unset from empty.
  const std::string restore = saved != nullptr ? saved : "";
  // Set before the first fetch, because no cookie folder was given and the default one is derived
  // from this variable and `ctx.identifier`.
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  const auto scope = this->scope();
  // Stands in for the code that hands page calls to the plugin: it builds an invocation, picks the
  // method by command name, and turns the reply into a pair of success flag and value.
  const auto call = [&](const char *command, json args) -> std::pair<bool, json> {
    auto p = std::make_shared<std::promise<std::pair<bool, json>>>();
    auto f = p->get_future();
    shell::invocation inv{.command = command,
                          .args = std::move(args),
                          .window = "main",
                          .webview = "main",
                          .reply = shell::responder::to([p](bool ok, json v) {
                            p->set_value({ok, std::move(v)});
                          })};
    const std::string name = command;
    if (name == "plugin:http|fetch") plugin.fetch(ctx, inv, &scope);
    if (name == "plugin:http|fetch_send") plugin.send(inv);
    if (name == "plugin:http|fetch_read_body") plugin.read_body(inv);
    if (name == "plugin:http|fetch_cancel") plugin.cancel(inv);
    // Drops this side's invocation before waiting, so the answer has to come from what the plugin
    // kept for itself.
    inv = {};
    if (f.wait_for(10s) != std::future_status::ready) return {false, "no answer"};
    return f.get();
  };
  // Body pieces come back as prepared JSON text inside a wrapper value, so the text has to be
  // taken out and parsed before its fields can be read.
  const auto raw = [](const json &v) { return json::parse(*shell::raw_json_text(v)); };

  auto rid = call("plugin:http|fetch", {{"method", "POST"},
                                        {"url", url("api.test", "/x")},
                                        {"headers", json::array({json::array({"Accept", "*/*"})})},
                                        {"body", {{"base64", "AP8="}}}});
  ASSERT_TRUE(rid.first) << rid.second;
  auto head = call("plugin:http|fetch_send", {{"rid", rid.second}});
  ASSERT_TRUE(head.first) << head.second;
  EXPECT_EQ(head.second["status"], 201);
  EXPECT_EQ(head.second["statusText"], "X");
  EXPECT_EQ(head.second["url"], url("api.test", "/x"));
  EXPECT_EQ(head.second["redirected"], false);
  // The server sent the letter é as the single byte 0xE9, which is not valid UTF-8 by itself. The
  // page must get it converted, and the header name in lower case.
  EXPECT_NE(std::find(head.second["headers"].begin(), head.second["headers"].end(), json{"x-latin", "café"}),
            head.second["headers"].end())
      << head.second["headers"];
  std::string body;
  for (;;) {
    auto piece = call("plugin:http|fetch_read_body", {{"rid", rid.second}});
    ASSERT_TRUE(piece.first) << piece.second;
    const json value = raw(piece.second);
    body += *shell::http::base64_decode(value["data"].get<std::string>());
    if (value["done"] == true) break;
  }
  // Five characters of `POST:` and the two bytes decoded from `AP8=` make seven. That is more than
  // the four allowed with the head, so this body had to be read separately.
  EXPECT_EQ(body, std::string("POST:\x00\xff", 7));
  auto small = call("plugin:http|fetch", {{"url", url("api.test", "/small")}});
  ASSERT_TRUE(small.first) << small.second;
  auto whole = call("plugin:http|fetch_send", {{"rid", small.second}});
  // `GET:` is exactly four bytes and so just fits the inline limit. The piece has the same form as
  // an answer to a read, with `done` already true.
  EXPECT_EQ(whole.second["body"], (json{{"data", shell::http::base64_encode("GET:")}, {"done", true}}));
  EXPECT_EQ(call("plugin:http|fetch_read_body", {{"rid", small.second}}).second,
            "no open request " + small.second.dump())
      << "a body that came with its head leaves nothing open";
  EXPECT_TRUE(std::filesystem::is_directory(home / "test.client/http")) << "the default cookie folder";

  struct row {
    const char *command;
    json args;
    std::string error;
  };
  const row errors[] = {
      {"plugin:http|fetch",
       {{"url", 5}},
       "invalid args `url` for command `plugin:http|fetch`: invalid type: integer `5`, expected a string"},
      {"plugin:http|fetch",
       {{"url", url("api.test", "/")}, {"headers", json::array({json::array({"a"})})}},
       "invalid args `headers` for command `plugin:http|fetch`: invalid type: sequence, expected a sequence "
       "of [name, value] pairs"},
      {"plugin:http|fetch",
       {{"url", url("api.test", "/")}, {"method", "POST"}, {"body", {{"base64", "!!"}}}},
       "invalid args `body` for command `plugin:http|fetch`: invalid base64"},
      {"plugin:http|fetch",
       {{"url", url("other.test", "/")}},
       "url not allowed on the configured scope: " + url("other.test", "/")},
      {"plugin:http|fetch_send",
       {{"rid", -1}},
       "invalid args `rid` for command `plugin:http|fetch_send`: invalid type: integer `-1`, expected u64"},
      {"plugin:http|fetch_read_body", {{"rid", 99999}}, "no open request 99999"},
  };
  for (const auto &c : errors) {
    SCOPED_TRACE(c.command);
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.first);
    EXPECT_EQ(answer.second, c.error);
  }
  // Cancelling an unknown request succeeds with null, so a page may cancel one that has already
  // finished, while reading an unknown request is an error.
  EXPECT_EQ(call("plugin:http|fetch_cancel", {{"rid", 12345}}), (std::pair<bool, json>{true, nullptr}));
  // The environment belongs to the whole process, so the old value is put back for tests that run
  // later. A variable that was unset before is removed, not left empty.
  if (saved != nullptr) {
    setenv("XDG_DATA_HOME", restore.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
  // Lengths from zero to four cover an empty input and every padding case: one byte needs two
  // padding characters, two bytes need one, and three need none.
  for (const std::string &bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                   std::string("\x00\xff\x10\x80", 4)}) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(shell::http::base64_decode(shell::http::base64_encode(bytes)), bytes);
  }
  EXPECT_EQ(shell::http::base64_encode("foob"), "Zm9vYg==");
  // The rows fail for different reasons: a length that is not a multiple of four, a character
  // outside the alphabet, data after the padding, and padding at the start.
  for (const char *bad : {"Zm9", "Zm9v!A==", "Zg=a", "=Zm9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(shell::http::base64_decode(bad));
  }
}

}  // namespace
