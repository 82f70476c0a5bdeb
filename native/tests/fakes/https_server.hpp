#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

// One request as the server read it. Header names are lower-cased.
struct http_request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;  // as framed by Content-Length (no chunked request bodies)
  [[nodiscard]] std::string header(const std::string &name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// The server side of one connection, handed to the handler.
class https_connection {
public:
  virtual ~https_connection() = default;
  // Sends raw bytes; false once the peer has gone.
  virtual bool write(std::string_view bytes) = 0;
  // Ends the connection after the handler returns (no keep-alive).
  virtual void close() = 0;
  // Sleeps up to `limit`; returns early (true) when the server is stopping.
  virtual bool stall(std::chrono::milliseconds limit) = 0;
};

using https_handler = std::function<void(const http_request &, https_connection &)>;

struct https_server_options {
  // Names the leaf certificate is valid for.
  std::vector<std::string> dns_names{"localhost"};
  // Accept TCP connections but never answer the TLS handshake.
  bool stall_handshake = false;
};

// A real HTTPS server on 127.0.0.1 with a certificate authority made for this run.
// Each connection runs on a thread of its own; requests on a connection are read in
// turn (keep-alive) and passed to the handler, which writes the whole answer.
class https_server {
public:
  explicit https_server(https_handler handler, https_server_options options = {});
  ~https_server();
  https_server(const https_server &) = delete;
  https_server &operator=(const https_server &) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // PEM file of the authority that signed the server's certificate ("ca.pem"), and the
  // certificate itself beside it ("leaf.pem").
  [[nodiscard]] std::filesystem::path ca_file() const;
  [[nodiscard]] std::filesystem::path leaf_file() const;
  // "host:port:127.0.0.1" for each of the certificate's names, as libcurl's resolve
  // list reads them.
  [[nodiscard]] std::vector<std::string> resolve_entries() const;
  [[nodiscard]] std::vector<http_request> requests() const;
  [[nodiscard]] std::size_t connections_accepted() const;

private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

// "HTTP/1.1 <status> X" with the headers and a Content-Length for the body (unless the
// headers already frame it).
[[nodiscard]] std::string http_answer(int status,
                                      const std::vector<std::pair<std::string, std::string>> &headers,
                                      std::string_view body = {});

}  // namespace test
