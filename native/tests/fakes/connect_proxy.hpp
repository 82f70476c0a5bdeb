#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test {

struct connect_proxy_options {
  // Names a tunnel may be opened to, on port 443; every one leads to `target_port` on
  // 127.0.0.1 (an https_server holding a certificate for them).
  std::vector<std::string> hosts;
  std::uint16_t target_port = 0;
};

// An HTTP proxy on 127.0.0.1 that opens CONNECT tunnels for the names it knows and answers
// anything else (other names, other ports, plain proxied requests) with 403, as the demo
// service's proxy does. Each connection runs on a thread of its own.
class connect_proxy {
public:
  explicit connect_proxy(connect_proxy_options options);
  ~connect_proxy();
  connect_proxy(const connect_proxy &) = delete;
  connect_proxy &operator=(const connect_proxy &) = delete;

  // "http://127.0.0.1:PORT".
  [[nodiscard]] std::string url() const;
  // The first line of every request, in arrival order ("CONNECT a.test:443 HTTP/1.1").
  [[nodiscard]] std::vector<std::string> requests() const;

private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

}  // namespace test
