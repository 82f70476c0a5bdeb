/*
 * Starts a loopback HTTP route for each test and talks to it over raw TCP sockets, so refusals,
 * cut connections and split heads are seen as a client sees them. Each test gives the route a
 * handler that counts its calls, reads the port from the running route and then connects. The
 * count shows whether a request got past the route, and the bytes or the close seen on the socket
 * show what the client got.
 */
#include "shell/loopback_route.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Answers a connected descriptor that the caller must close, or -1 when the connection is refused.
int connect_to(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the route closes `fd` within `limit`, sending nothing first.
bool closed_unanswered(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  // `poll` also reports a closed connection as readable, so the read tells the two apart: 0 is an
  // orderly close, -1 a reset, and 1 means the route did send something.
  char byte = 0;
  return recv(fd, &byte, 1, 0) <= 0;
}

// One raw request to the route, its head sent in `pieces` parts; answers the whole response.
std::string request(std::uint16_t port, const std::string &head, std::size_t pieces = 1) {
  const int fd = connect_to(port);
  if (fd < 0) return "connect failed";
  // The added 1 rounds up, so no byte is left over: a head of 10 bytes in 3 pieces gives a step of
  // 4 and sends 4, 4 and 2. `pieces` must not be 0.
  const std::size_t step = head.size() / pieces + 1;
  for (std::size_t at = 0; at < head.size(); at += step)
    send(fd, head.data() + at, std::min(step, head.size() - at), MSG_NOSIGNAL);
  std::string out;
  char buffer[4096];
  // Reads until the route closes the connection, so a route that kept it open after answering
  // would block the test here.
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

TEST(LoopbackRoute, AnswersOnlyRequestsThatCarryTheSecret) {
  std::atomic<int> calls = 0;
  std::string seen_path, seen_uri, seen_range;
  auto route = shell::loopback_route::start(
      [&](std::string scheme, shell::scheme_request r, shell::scheme_responder reply) {
        // The handler records everything before it replies, so the values are set once `request`
        // has read the whole answer.
        ++calls;
        seen_path = r.path;
        seen_uri = r.uri;
        for (const auto &[name, value] : r.headers)
          if (name == "Range") seen_range = value;
        EXPECT_EQ(scheme, "trx");
        reply.respond({.status = 206, .headers = {{"Content-Type", "audio/mpeg"}}, .body = {'a', 'b'}});
      });
  ASSERT_TRUE(route.has_value()) << route.error();
  const auto port = (*route)->port();
  const std::string secret = (*route)->secret();
  EXPECT_GE(secret.size(), 32u);

  // No secret, a wrong one, or one of the right length but different: refused, handler untouched.
  for (const std::string &header : {std::string(), std::string("X-Shell-Route: nope\r\n"),
                                    "X-Shell-Route: " + std::string(secret.size(), '0') + "\r\n"}) {
    const auto answer = request(port, "GET /trx/track/t1 HTTP/1.1\r\nHost: x\r\n" + header + "\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
  }
  EXPECT_EQ(calls, 0);

  const auto answer =
      request(port, "GET /trx/track/t1 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\nX-Shell-Route: " + secret +
                        "\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 206", 0), 0u) << answer;
  // The handler set no length; the route has to derive it from the two-byte body.
  EXPECT_NE(answer.find("Content-Length: 2\r\n"), std::string::npos);
  EXPECT_EQ(answer.substr(answer.size() - 2), "ab");
  EXPECT_EQ(calls, 1);
  // The first path segment picks the scheme and is taken off: /trx/track/t1 reaches the handler as
  // scheme trx with path /track/t1, and the URI carries the scheme in its host name.
  EXPECT_EQ(seen_path, "/track/t1");
  EXPECT_EQ(seen_uri, "http://trx.localhost/track/t1");
  EXPECT_EQ(seen_range, "bytes=0-");
}

// A local process that trickles bytes is cut when the head's one deadline passes, however
// often its bytes come.
TEST(LoopbackRoute, CutsAHeadThatDripsPastItsDeadline) {
  std::atomic<int> calls = 0;
  auto route = shell::loopback_route::start(
      [&](std::string, shell::scheme_request, shell::scheme_responder) { ++calls; },
      {.max_pending = 32, .head_deadline = 300ms});
  ASSERT_TRUE(route.has_value()) << route.error();
  const int fd = connect_to((*route)->port());
  ASSERT_GE(fd, 0);
  // Holds no empty line, not even where the loop wraps round to its start, so the head never
  // completes and no request can reach the handler.
  const std::string drip = "GET /trx/track/t1 HTTP/1.1\r\nHost: x\r\nX-Padding: ";
  bool cut = false;
  for (std::size_t i = 0; !cut && i < 200; ++i) {  // 200 × 25 ms: far past the deadline
    if (send(fd, &drip[i % drip.size()], 1, MSG_NOSIGNAL) != 1) cut = true;
    // The wait also paces the loop: while the connection stays open, each byte is followed by a
    // pause of 25 ms.
    cut = cut || closed_unanswered(fd, 25ms);
  }
  close(fd);
  EXPECT_TRUE(cut) << "a dripping head kept its connection";
  EXPECT_EQ(calls, 0);
}

// Heads beyond the bound shed the oldest pending one at once, and a request from the web
// views still gets through.
TEST(LoopbackRoute, BoundsPendingHeadsAndStillServesAGoodRequest) {
  std::atomic<int> calls = 0;
  auto route = shell::loopback_route::start(
      [&](std::string, shell::scheme_request, shell::scheme_responder reply) {
        ++calls;
        reply.respond({.status = 200, .headers = {}, .body = {'o', 'k'}});
      },
      {.max_pending = 4, .head_deadline = 60s});
  ASSERT_TRUE(route.has_value()) << route.error();
  std::vector<int> silent;
  // One more than `max_pending`, so the fifth connection must push out the first. With a deadline
  // of 60 s and a wait of 5 s below, the close can't come from the deadline.
  for (int i = 0; i < 5; ++i) silent.push_back(connect_to((*route)->port()));
  ASSERT_TRUE(std::ranges::all_of(silent, [](int fd) { return fd >= 0; }));
  EXPECT_TRUE(closed_unanswered(silent[0], 5s)) << "the oldest silent head was kept beyond the bound";

  // Sent in three parts, so the route must also put a split head together while the silent ones
  // are still pending.
  const auto answer = request((*route)->port(),
                              "GET /trx/x HTTP/1.1\r\nX-Shell-Route: " + (*route)->secret() + "\r\n\r\n", 3);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_EQ(calls, 1);
  for (const int fd : silent) close(fd);
}

}  // namespace
