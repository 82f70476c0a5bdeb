#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/app.hpp"

namespace shell {

// Serves the "http://<scheme>.localhost/" addresses of the app's asynchronous protocols on
// this machine, where the media engine plays only http(s): a listener on 127.0.0.1 at a
// random port that answers only requests carrying the per-run secret in `secret_header`.
// The web views' request hook rewrites each such address to
// "http://127.0.0.1:<port>/<scheme>/<path>" and adds the header; other local processes never
// learn the secret, so decrypted media is not theirs to read.
class loopback_route {
public:
  static constexpr const char *secret_header = "X-Shell-Route";
  // Called on a connection's own thread for each authenticated request.
  using request_fn = std::function<void(std::string scheme, scheme_request, scheme_responder)>;

  [[nodiscard]] static std::expected<std::unique_ptr<loopback_route>, std::string> start(
      request_fn on_request);
  ~loopback_route();
  loopback_route(const loopback_route &) = delete;
  loopback_route &operator=(const loopback_route &) = delete;

  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] const std::string &secret() const { return m_secret; }

private:
  loopback_route() = default;
  int m_listen_fd = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  std::string m_secret;
  std::thread m_thread;
};

}  // namespace shell
