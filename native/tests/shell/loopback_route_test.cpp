#include "shell/loopback_route.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {

// One raw request to the route; answers the whole response text.
std::string request(std::uint16_t port, const std::string &head) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) return "connect failed";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string out;
  char buffer[4096];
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
  EXPECT_NE(answer.find("Content-Length: 2\r\n"), std::string::npos);
  EXPECT_EQ(answer.substr(answer.size() - 2), "ab");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_path, "/track/t1");
  EXPECT_EQ(seen_uri, "http://trx.localhost/track/t1");
  EXPECT_EQ(seen_range, "bytes=0-");
}

}  // namespace
