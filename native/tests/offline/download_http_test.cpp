/*
 * Checks the download client in two layers: the address, redirect and Content-Range rules as plain
 * functions, then whole requests against a local HTTPS server. A test calls serve() first, because
 * client() and url() read the server's port, name entries and CA file. get() then runs the fetch()
 * coroutine, which gathers the head, the body and any error into one value to compare. Tests that
 * need a slow reader, a race or a vanished server run their own coroutine or call fetch()
 * directly. The last test covers the timer sleeper and needs no server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "fakes/connect_proxy.hpp"
#include "fakes/https_server.hpp"
#include "fakes/run_async.hpp"
#include "offline/downloader/http.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using app::offline::DownloadError;
using app::offline::fetch_request;
using app::offline::PartialRange;

// Used both for the pure rules and as the allowed domains of the clients built below; evil.test is
// left out on purpose of the refusal tests.
const std::vector<std::string> domains{"alpha.test", "beta.test"};

// ---- pure rules -------------------------------------------------------------------

TEST(DownloadAddressRule, AcceptsOnlyHttpsHostsOfTheTwoDomains) {
  struct row {
    const char *address;
    bool allowed;
  } cases[] = {
      // valid
      {"https://alpha.test/a.mp3", true},
      {"https://media.alpha.test/a.mp3", true},
      {"https://x.y.z.beta.test:8443/a?b#c", true},
      {"HTTPS://MEDIA.ALPHA.TEST/a", true},
      {"https://user:pw@media.beta.test/a", true},
      // refused
      {"http://media.alpha.test/a", false},
      {"ftp://alpha.test/a", false},
      {"https://evilalpha.test/a", false},
      {"https://alpha.test.evil/a", false},
      {"https://media.alpha.test.evil/a", false},
      {"https://gamma.test/a", false},
      {"https://127.0.0.1/a", false},
      {"https://[::1]/a", false},
      {"https://media.alpha.test@evil.test/a", false},
      {"media.alpha.test/a", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(app::offline::is_allowed_download_url(c.address, domains), c.allowed);
  }
}

// The number is the count of redirects already followed: with 9 behind it a tenth is still
// allowed, with 10 it stops. A refused target stops at once, even at 0.
TEST(DownloadAddressRule, RedirectPolicyStopsAfterTenAndOnRefusedTargets) {
  using app::offline::redirect_decision;
  EXPECT_EQ(app::offline::download_redirect_policy("https://alpha.test/", 0, domains),
            redirect_decision::follow);
  EXPECT_EQ(app::offline::download_redirect_policy("https://alpha.test/", 9, domains),
            redirect_decision::follow);
  EXPECT_EQ(app::offline::download_redirect_policy("https://alpha.test/", 10, domains),
            redirect_decision::stop);
  EXPECT_EQ(app::offline::download_redirect_policy("https://evil.test/", 0, domains),
            redirect_decision::stop);
}

// Spaces around the numbers and a leading plus are accepted, but the unit must be lower-case
// "bytes" followed by a space. The bounds may be equal but not reversed. A total is not compared
// with the last position: the largest 64-bit value passes as both, while 18446744073709551616, one
// more, overflows and makes the range invalid.
TEST(ContentRange, ParsesUsableRangesAndRefusesTheRest) {
  struct row {
    const char *value;
    PartialRange expected;
  } cases[] = {
      {"bytes 100-199/1000", PartialRange::bounds(100, 199, 1000)},
      {"bytes 100-199/*", PartialRange::bounds(100, 199, std::nullopt)},
      {"  bytes   +100 - 199 / 1000 ", PartialRange::bounds(100, 199, 1000)},
      {"bytes 5-5/6", PartialRange::bounds(5, 5, 6)},
      {"bytes 0-18446744073709551615/18446744073709551615",
       PartialRange::bounds(0, 18446744073709551615ULL, 18446744073709551615ULL)},
      // malformed
      {"bytes=100-199/1000", PartialRange::invalid()},
      {"items 100-199/1000", PartialRange::invalid()},
      {"bytes 200-100/1000", PartialRange::invalid()},
      {"bytes 100-199", PartialRange::invalid()},
      {"bytes 100/1000", PartialRange::invalid()},
      {"bytes -199/1000", PartialRange::invalid()},
      {"bytes +-199/1000", PartialRange::invalid()},
      {"bytes 1x-199/1000", PartialRange::invalid()},
      {"bytes 0-1/18446744073709551616", PartialRange::invalid()},
      {"bytes 0-1/", PartialRange::invalid()},
      {"Bytes 0-1/2", PartialRange::invalid()},
      {"byte", PartialRange::invalid()},
      {"", PartialRange::invalid()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(app::offline::parse_content_range(c.value), c.expected);
  }
}

// ---- against a real server --------------------------------------------------------

struct fetched {
  // Set when no usable response came and also when the body failed later; in the second case the
  // fields below keep what had arrived.
  std::optional<DownloadError> error;
  std::uint16_t status = 0;
  // Empty when the answer declared no length, as with a chunked body.
  std::optional<std::uint64_t> length;
  PartialRange range;
  std::optional<std::string> validator;
  std::string body;
};

class DownloadClient : public ::testing::Test {
protected:
  // The names the server is set up for. evil.test is among them, so that its refusal comes from
  // the domain rule and not from an unknown name.
  std::vector<std::string> names{"alpha.test", "media.alpha.test", "cdn.beta.test", "evil.test"};

  // Replaces any dns_names in extra with the fixture's list, so a caller can leave that field
  // empty.
  void serve(test::https_handler handler, test::https_server_options extra = {}) {
    extra.dns_names = names;
    server = std::make_unique<test::https_server>(std::move(handler), extra);
  }

  // Needs serve() to have run, as it reads the server. The short limits some tests pass make a
  // time-out arrive quickly.
  std::shared_ptr<app::offline::HttpFetch> client(std::chrono::milliseconds connect = 15s,
                                                  std::chrono::milliseconds read = 30s) {
    auto built = app::offline::build_download_client({.allowed_domains = domains,
                                                      .connect_timeout = connect,
                                                      .read_timeout = read,
                                                      .test_resolve = server->resolve_entries(),
                                                      .test_ca_file = server->ca_file().string()});
    EXPECT_TRUE(built.has_value());
    return *built;
  }

  std::string url(const std::string &host, const std::string &path) const {
    return "https://" + host + ":" + std::to_string(server->port()) + path;
  }

  // Static and with parameters by value, so the coroutine frame holds what it needs across
  // suspensions and does not depend on the fixture or on the caller's temporaries.
  static asio::awaitable<fetched> fetch(std::shared_ptr<app::offline::HttpFetch> http,
                                        fetch_request request) {
    fetched out;
    auto response = co_await http->get_from(std::move(request));
    if (!response) {
      out.error = response.error();
      co_return out;
    }
    // The head is copied out before the body is read, so a test can still look at the status and
    // range after a failed body.
    auto &r = **response;
    out.status = r.status();
    out.length = r.content_length();
    out.range = r.partial_range();
    out.validator = r.validator();
    // next_chunk() has three results: an error, an empty optional at the end of the body, or a
    // piece of bytes. The error must be looked at first, since the optional exists only without
    // one.
    for (;;) {
      auto piece = co_await r.next_chunk();
      if (!piece) {
        out.error = piece.error();
        co_return out;
      }
      if (!*piece) break;
      out.body.append((*piece)->begin(), (*piece)->end());
    }
    co_return out;
  }

  fetched get(const std::string &address, std::uint64_t start = 0, std::optional<std::string> if_range = {},
              std::shared_ptr<app::offline::HttpFetch> http = {}) {
    // Without a client of its own a call builds a new one, so such calls do not share a client.
    if (!http) http = client();
    return test::run_async(
        fetch(http, {.address = address, .start = start, .if_range = std::move(if_range)}));
  }

  std::unique_ptr<test::https_server> server;
};

TEST_F(DownloadClient, FetchesWholeBodyWithoutRangeHeader) {
  const std::string body(200000, 'x');
  serve([&](const test::http_request &, test::https_connection &c) {
    c.write(test::http_answer(200, {{"Content-Type", "audio/mpeg"}, {"ETag", "\"v1\""}}, body));
  });
  // The start is 0 here, and that must send no Range header at all rather than "bytes=0-".
  auto r = get(url("media.alpha.test", "/t.mp3"));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.length, body.size());
  EXPECT_EQ(r.range, PartialRange::not_partial());
  EXPECT_EQ(r.validator, "\"v1\"");
  EXPECT_EQ(r.body, body);
  // Asserted before the requests are indexed below.
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].header("range"), "");
  EXPECT_EQ(server->requests()[0].header("if-range"), "");
  // No compressed form is asked for, so the byte counts and resume positions refer to the file
  // itself.
  EXPECT_EQ(server->requests()[0].header("accept-encoding"), "");
}

TEST_F(DownloadClient, GoesThroughTheProxyWhenOneIsSet) {
  serve([&](const test::http_request &, test::https_connection &c) {
    c.write(test::http_answer(200, {}, "tunnelled"));
  });
  // The name resolves nowhere but at the proxy, which leads its port 443 to the server.
  const test::connect_proxy proxy({.hosts = {"media.alpha.test"}, .target_port = server->port()});
  // test_resolve is empty, so a client that went past the proxy could not reach the server by this
  // name.
  auto built = app::offline::build_download_client({.allowed_domains = domains,
                                                    .test_resolve = {},
                                                    .test_ca_file = server->ca_file().string(),
                                                    .proxy = proxy.url()});
  ASSERT_TRUE(built) << built.error();
  const auto r = get("https://media.alpha.test/t.mp3", 0, {}, *built);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.body, "tunnelled");
  // The address carries no port, so the tunnel is asked for at 443, the default for https.
  EXPECT_EQ(proxy.requests(), (std::vector<std::string>{"CONNECT media.alpha.test:443 HTTP/1.1"}));
}

TEST_F(DownloadClient, ResumeSendsOpenRangeWithValidatorAndReadsBounds) {
  serve([&](const test::http_request &req, test::https_connection &c) {
    if (req.target == "/bad") {
      // The "bytes=" form belongs to the Range request header. In an answer it is malformed, and a
      // 206 with a malformed range must be told apart from a plain 200.
      c.write(test::http_answer(206, {{"Content-Range", "bytes=131072-131073/200000"}}, "ab"));
    } else if (req.target == "/whole") {
      c.write(test::http_answer(200, {}, "whole"));
    } else {
      c.write(test::http_answer(206, {{"Content-Range", "bytes 131072-131073/200000"}}, "ab"));
    }
  });
  auto r = get(url("media.alpha.test", "/t"), 131072, "\"v1\"");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.range, PartialRange::bounds(131072, 131073, 200000));
  EXPECT_EQ(r.body, "ab");
  // The range is left open at the end: a start of 131072 asks for everything from that byte on.
  EXPECT_EQ(server->requests()[0].header("range"), "bytes=131072-");
  EXPECT_EQ(server->requests()[0].header("if-range"), "\"v1\"");

  EXPECT_EQ(get(url("media.alpha.test", "/bad"), 10).range, PartialRange::invalid());
  // A server that ignores the range answers 200: not partial.
  EXPECT_EQ(get(url("media.alpha.test", "/whole"), 10).range, PartialRange::not_partial());
}

TEST_F(DownloadClient, ContentRangeWithAControlCharacterCountsAsMissing) {
  // Only spaces and tabs around a header value are white space; a vertical tab or a form
  // feed stays in the value, which is then not visible ASCII.
  const std::pair<std::string, PartialRange> cases[] = {
      {"bytes 0-9/10", PartialRange::bounds(0, 9, 10)},
      {" \tbytes 0-9/10 \t", PartialRange::bounds(0, 9, 10)},
      {"bytes 0-9/10\v", PartialRange::invalid()},
      {"bytes 0-9/10\f", PartialRange::invalid()},
      {"\vbytes 0-9/10", PartialRange::invalid()},
      {"\fbytes 0-9/10 ", PartialRange::invalid()},
  };
  serve([&](const test::http_request &req, test::https_connection &c) {
    // The path is the index of the case, so "/2" is answered with the third value.
    const auto &value = cases[std::stoul(req.target.substr(1))].first;
    c.write(test::http_answer(206, {{"Content-Range", value}}, "0123456789"));
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Prints the value with its control characters escaped, as they would not show in the test
    // output.
    SCOPED_TRACE(testing::PrintToString(cases[i].first));
    // The request starts at 10 while the good answers say 0-9. The client reports the bounds as
    // sent; comparing them with the start is left to its caller.
    EXPECT_EQ(get(url("media.alpha.test", "/" + std::to_string(i)), 10).range, cases[i].second);
  }
}

// A weak ETag, marked W/, is passed over because If-Range needs a strong validator, so the
// Last-Modified text is handed back unchanged.
TEST_F(DownloadClient, ValidatorPrefersStrongEtagThenLastModified) {
  serve([&](const test::http_request &, test::https_connection &c) {
    c.write(test::http_answer(
        200, {{"ETag", "W/\"weak\""}, {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}}, "x"));
  });
  EXPECT_EQ(get(url("alpha.test", "/x")).validator, "Tue, 01 Dec 2026 10:00:00 GMT");
}

// The number in the path is the count of redirects still to come. From "/hop/10" the 302 leads to
// "/hop/9" on media.alpha.test; 9 divides by 3, so its target is relative and stays on that host.
// At "/hop/7" the odd number moves the chain over to cdn.beta.test. "/hop/0" is the final 200.
TEST_F(DownloadClient, FollowsTenAllowedRedirectsButNotEleven) {
  serve([&](const test::http_request &req, test::https_connection &c) {
    const int n = std::stoi(req.target.substr(req.target.rfind('/') + 1));
    const std::string host = n % 2 == 0 ? "media.alpha.test" : "cdn.beta.test";
    if (n > 0) {
      // Relative and absolute targets both resolve against the current address.
      const std::string next =
          n % 3 == 0 ? "/hop/" + std::to_string(n - 1) : url(host, "/hop/" + std::to_string(n - 1));
      c.write(test::http_answer(302, {{"Location", next}}, "moved"));
    } else {
      c.write(test::http_answer(200, {}, "arrived"));
    }
  });
  // Ten redirects and the final answer make 11 requests. The start of 5 must be sent again after
  // each hop, or the last server would answer from the beginning.
  auto ten = get(url("alpha.test", "/hop/10"), 5);
  ASSERT_FALSE(ten.error) << static_cast<int>(ten.error->kind) << " " << ten.error->status << " "
                          << ten.error->message << " after " << server->requests().size() << " "
                          << server->requests().back().target;
  EXPECT_EQ(ten.body, "arrived");
  EXPECT_EQ(server->requests().size(), 11u);
  for (const auto &req : server->requests()) EXPECT_EQ(req.header("range"), "bytes=5-");

  // Ten hops lead from "/hop/11" to "/hop/1". Its 302 would be the eleventh, so it is not followed
  // and its status becomes the error.
  auto eleven = get(url("alpha.test", "/hop/11"));
  ASSERT_TRUE(eleven.error);
  EXPECT_EQ(*eleven.error, DownloadError::status_code(302));
}

// A redirect that is not followed, for its target or for lack of a Location, ends as an error with
// the status of the redirect itself, so the four statuses differ or are checked against their own
// path.
TEST_F(DownloadClient, RefusedAddressesAndRedirectTargetsFailWithStatus) {
  serve([&](const test::http_request &req, test::https_connection &c) {
    if (req.target == "/to-evil")
      c.write(test::http_answer(301, {{"Location", url("evil.test", "/x")}}));
    else if (req.target == "/to-http")
      c.write(test::http_answer(307, {{"Location", "http://media.alpha.test/x"}}));
    else if (req.target == "/to-ip")
      c.write(test::http_answer(308, {{"Location", "https://127.0.0.1/x"}}));
    else if (req.target == "/nowhere")
      c.write(test::http_answer(302, {}));
    else
      c.write(test::http_answer(200, {}, "ok"));
  });
  EXPECT_EQ(*get(url("alpha.test", "/to-evil")).error, DownloadError::status_code(301));
  EXPECT_EQ(*get(url("alpha.test", "/to-http")).error, DownloadError::status_code(307));
  EXPECT_EQ(*get(url("alpha.test", "/to-ip")).error, DownloadError::status_code(308));
  EXPECT_EQ(*get(url("alpha.test", "/nowhere")).error, DownloadError::status_code(302));
  const auto sent = server->requests().size();
  EXPECT_EQ(sent, 4u);  // the refused targets were never asked

  // An address refused at the start never reaches the network. The 400 is made by the client,
  // which the unchanged request count below confirms.
  EXPECT_EQ(*get(url("evil.test", "/x")).error, DownloadError::status_code(400));
  EXPECT_EQ(*get("http://alpha.test:" + std::to_string(server->port()) + "/x").error,
            DownloadError::status_code(400));
  EXPECT_EQ(server->requests().size(), sent);
}

// An HTML page counts as a network failure only under a good status; with a 404 the status wins,
// so the caller still learns that the address is gone.
TEST_F(DownloadClient, StatusIsJudgedBeforeContentType) {
  serve([&](const test::http_request &req, test::https_connection &c) {
    if (req.target == "/html")
      c.write(test::http_answer(200, {{"Content-Type", "  TEXT/HTML; charset=utf-8"}}, "<p>"));
    else if (req.target == "/404")
      c.write(test::http_answer(404, {{"Content-Type", "text/html"}}, "<p>"));
    else if (req.target == "/416")
      c.write(test::http_answer(416, {{"Content-Range", "bytes */10"}}));
    else if (req.target == "/bin")
      c.write(test::http_answer(200, {{"Content-Type", "text/htm\x01l"}}, "ok"));
    else
      c.write(test::http_answer(200, {{"Content-Type", "text/plain"}}, "ok"));
  });
  EXPECT_EQ(*get(url("alpha.test", "/html")).error, DownloadError::network());
  EXPECT_EQ(*get(url("alpha.test", "/404")).error, DownloadError::status_code(404));
  EXPECT_EQ(*get(url("alpha.test", "/416"), 10).error, DownloadError::status_code(416));
  // The control character keeps the value from being read as text/html, so the body is accepted
  // like any other type.
  EXPECT_FALSE(get(url("alpha.test", "/bin")).error);
  EXPECT_FALSE(get(url("alpha.test", "/plain")).error);
}

TEST_F(DownloadClient, ChunkedBodyHasNoDeclaredLength) {
  serve([&](const test::http_request &, test::https_connection &c) {
    // Two chunks of 5 and 6 bytes and the closing 0. The framing must be gone from the body,
    // leaving the 11 bytes of "hello world".
    c.write(
        test::http_answer(200, {{"Transfer-Encoding", "chunked"}}, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
  });
  auto r = get(url("alpha.test", "/c"));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.length, std::nullopt);
  EXPECT_EQ(r.body, "hello world");
}

TEST_F(DownloadClient, LargeBodyArrivesIntactThroughASlowReader) {
  // 6 << 20 is 6291456 bytes, sent while the reader is still waiting.
  const auto bytes = test::pattern_bytes(6 << 20);
  const std::string body(bytes.begin(), bytes.end());
  serve([&](const test::http_request &, test::https_connection &c) {
    c.write(test::http_answer(200, {}, body));
  });
  auto http = client();
  // Captures nothing, so the coroutine relies on its own copies of the parameters alone.
  auto slow = [](std::shared_ptr<app::offline::HttpFetch> h,
                 std::string address) -> asio::awaitable<std::string> {
    auto response = co_await h->get(address);
    std::string out;
    // A failed request or a broken body gives a short or empty string, which then fails the
    // comparison with the full body.
    if (!response) co_return out;
    co_await test::delay(300ms);  // let the transfer fill its buffer and pause
    for (;;) {
      auto piece = co_await (*response)->next_chunk();
      if (!piece || !*piece) break;
      out.append((*piece)->begin(), (*piece)->end());
    }
    co_return out;
  };
  EXPECT_EQ(test::run_async(slow(http, url("alpha.test", "/big"))), body);
}

TEST_F(DownloadClient, UnansweredHandshakeIsANetworkFailure) {
  serve([](const test::http_request &, test::https_connection &) {},
        {.dns_names = {}, .stall_handshake = true});
  // The connect limit is 300 ms and the read limit 30 s, so it is the connect limit that has to
  // cover the TLS handshake as well.
  auto r = get(url("alpha.test", "/x"), 0, {}, client(300ms, 30s));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, DownloadError::network());
}

TEST_F(DownloadClient, RefusedConnectionIsANetworkFailure) {
  serve([](const test::http_request &, test::https_connection &) {});
  // Built while the server still exists, since client() reads from it; the port is saved for the
  // same reason.
  auto http = client();
  const auto port = server->port();
  server.reset();  // nothing listens on the port any more
  // The address is put together by hand because url() would read the server that was just
  // destroyed.
  auto r = test::run_async(fetch(
      http, {.address = "https://alpha.test:" + std::to_string(port) + "/x", .start = 0, .if_range = {}}));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, DownloadError::network());
}

TEST_F(DownloadClient, SilentHeadAndStalledBodyAreReadTimeouts) {
  // "/head" gets no byte at all, while "/body" gets a head and 5 of 100 bytes. Both then stay
  // silent for 30 s, far past the client's 300 ms read limit.
  serve([](const test::http_request &req, test::https_connection &c) {
    if (req.target == "/body") {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
    }
    c.stall(30s);
    c.close();
  });
  auto http = client(15s, 300ms);
  auto head = get(url("alpha.test", "/head"), 0, {}, http);
  ASSERT_TRUE(head.error);
  // Once connected, a time-out is of kind Other, unlike the network failures of the two tests
  // above.
  EXPECT_EQ(head.error->kind, DownloadError::Kind::Other);
  auto body = get(url("alpha.test", "/body"), 0, {}, http);
  ASSERT_TRUE(body.error);
  EXPECT_EQ(body.error->kind, DownloadError::Kind::Other);
  // The piece read before the time-out is kept.
  EXPECT_EQ(body.body, "first");
}

TEST_F(DownloadClient, ConnectionBrokenInTheBodyIsOther) {
  serve([](const test::http_request &, test::https_connection &c) {
    // Declares 100000 bytes and sends 7 before closing, so the end of the connection cannot pass
    // for the end of the body.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    c.close();
  });
  auto r = get(url("alpha.test", "/x"));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, DownloadError::Kind::Other);
  EXPECT_EQ(r.body, "partial");
}

TEST_F(DownloadClient, CancellingABodyReadReturnsAtOnce) {
  // Atomic because the server's handler sets it while the test reads it.
  std::atomic<bool> stalled{false};
  serve([&](const test::http_request &, test::https_connection &c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nsome");
    stalled = true;
    c.stall(60s);
    c.close();
  });
  auto http = client();
  // The negative results tell the failures apart: -1 no response, -2 no first piece, -3 a second
  // read that ended before the timer.
  auto race = [](std::shared_ptr<app::offline::HttpFetch> h, std::string address) -> asio::awaitable<int> {
    auto response = co_await h->get(address);
    if (!response) co_return -1;
    auto first = co_await (*response)->next_chunk();  // "some"; then the server stalls
    if (!first || !*first) co_return -2;
    // The || operator cancels the loser and waits for it to finish, so this line returns promptly
    // only if next_chunk() obeys the cancel. Index 1 is the timer.
    auto r = co_await ((*response)->next_chunk() || test::delay(200ms));
    if (r.index() == 1) co_return 1;  // the timer won: the read was cancelled
    co_return -3;
  };
  // The server stalls for a minute; the run's limit catches a read that ignores the cancel.
  EXPECT_EQ(test::run_async(race(http, url("alpha.test", "/x")), 10s), 1);
  EXPECT_TRUE(stalled);
}

TEST(DownloadSleeper, SleepsAndHonoursCancellation) {
  auto sleeper = app::offline::make_timer_sleeper();
  EXPECT_TRUE(test::run_async(sleeper->sleep(0)));
  EXPECT_TRUE(test::run_async(sleeper->sleep(20)));
  auto race = [](std::shared_ptr<app::offline::Sleeper> s) -> asio::awaitable<std::size_t> {
    // The sleep of 60000 is cancelled when the 10 ms delay ends. The 5 s limit of the run below
    // fails the test if the sleep goes on regardless.
    auto r = co_await (s->sleep(60000) || test::delay(10ms));
    co_return r.index();
  };
  EXPECT_EQ(test::run_async(race(sleeper), 5s), 1u);
}

}  // namespace
