#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/app.hpp"

namespace shell {

struct loopback_route_options {
  // Connections whose request head is still being read. The web views keep a handful open
  // at a time (an element's range requests, covers) and send each head at once; the bound
  // only keeps a local process that connects and sends nothing from holding descriptors
  // and memory without end. A full table sheds its oldest head, so one such process
  // cannot lock the web views out either.
  std::size_t max_pending = 32;
  // One deadline for the whole head, however slowly its bytes come.
  std::chrono::milliseconds head_deadline{5000};
};

// Serves the "http://<scheme>.localhost/" addresses of the app's asynchronous protocols on
// this machine, where the media engine plays only http(s): a listener on 127.0.0.1 at a
// random port that answers only requests carrying the per-run secret in `secret_header`.
// The web views' request hook rewrites each such address to
// "http://127.0.0.1:<port>/<scheme>/<path>" and adds the header; other local processes never
// learn the secret, so decrypted media is not theirs to read.
//
// One thread reads every pending head; it checks the secret before anything else is read
// from the head, and hands the connection on. The route owns that thread alone: once the
// route is destroyed, nothing of it runs.
class loopback_route {
public:
  static constexpr const char *secret_header = "X-Shell-Route";
  // Called on the route's thread for each authenticated request; must return at once (the
  // responder answers later, from any thread).
  using request_fn = std::function<void(std::string scheme, scheme_request, scheme_responder)>;

  [[nodiscard]] static std::expected<std::unique_ptr<loopback_route>, std::string> start(
      request_fn on_request, loopback_route_options options = {});
  ~loopback_route();  // stops listening, closes the pending heads and joins the thread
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
