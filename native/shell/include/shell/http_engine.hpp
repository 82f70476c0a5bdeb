#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/context.hpp"

namespace shell::http {

// The HTTP client that pages reach through the `http` plugin: libcurl driven by one
// thread of its own (see `engine`). Product-agnostic: hosts come from the caller's scope.
struct client_options {
  // Folder of the client's own that holds the cookie file ".cookies" (made 0700, the file
  // 0600). Empty keeps cookies in memory only.
  std::filesystem::path cookie_dir{};
  // libcurl's proxy ("http://127.0.0.1:8080"); empty leaves libcurl's defaults.
  std::string proxy{};
  // PEM file of the roots to trust instead of the system's; empty for the system's.
  std::string ca_file{};
  // Longest wait for a connection, TLS handshake included.
  std::chrono::milliseconds connect_timeout{15000};
  // Longest silence of a server while its answer is awaited: before the head and while
  // the body arrives. A body the page has stopped reading is paused and never times out.
  std::chrono::milliseconds idle_timeout{30000};
  // Redirects followed per request; one more ends it with an error.
  unsigned max_redirects = 10;
  // Body bytes held per request for a page that reads slower than the server sends;
  // beyond it the transfer is paused until the page reads.
  std::size_t body_buffer = std::size_t{4} << 20;
  // A hostile server's head: one line, and all lines of one answer together.
  std::size_t max_header_line = 16 * 1024;
  std::size_t max_header_bytes = 256 * 1024;
  // Requests opened and not yet finished or cancelled, over every page.
  std::size_t max_open_requests = 256;
  // A body up to this size that is complete when its head is handed over goes with it,
  // saving the page a read.
  std::size_t inline_body = 256 * 1024;
  // Tests only: fixed name resolutions ("host:port:address", as libcurl reads them).
  std::vector<std::string> resolve{};
};

using header_list = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart form: a field, or a file when `filename` is set.
struct form_part {
  std::string name{};
  std::string data{};
  std::optional<std::string> filename{};
  std::optional<std::string> type{};  // the part's Content-Type
};

struct request {
  std::string method = "GET";
  std::string url{};
  header_list headers{};
  std::optional<std::string> body{};             // bytes sent as they are
  std::optional<std::vector<form_part>> form{};  // or a multipart form (libcurl sets its type)
  url_scope scope{};                             // the first address and every redirect must pass
  std::string owner{};                           // a page's window label; see `drop_owner`
};

struct body_piece {
  std::string bytes;
  bool end = false;  // nothing follows these bytes
};

struct response_head {
  int status = 0;
  std::string status_text;  // the reason phrase; empty for HTTP/2
  header_list headers;      // names lower-cased, values as the server sent their bytes
  std::string url;          // the address that answered, after redirects (no fragment)
  bool redirected = false;
  // The whole body (`end` set), when it had arrived with the head and is no larger than
  // `client_options::inline_body`; the request is then already freed.
  std::optional<body_piece> body{};
};

template <class T>
using outcome = std::expected<T, std::string>;

// The transfers of every page. Requests are opened, sent and read by id; each id lives
// until its body has been read to the end, it failed, or it was cancelled. Every method may
// be called from any thread and only queues work; callbacks run on the engine's thread, once
// each, and must return promptly. Failures are texts meant for the page: refused addresses,
// the server's faults, time-outs.
class engine {
public:
  // Starts the transfer thread and loads the cookie file. Fails when libcurl cannot be set up.
  [[nodiscard]] static outcome<std::shared_ptr<engine>> start(client_options options);
  // Cancels what is left (callbacks get "request cancelled"), writes the cookies, joins.
  ~engine();
  engine(const engine &) = delete;
  engine &operator=(const engine &) = delete;

  // Checks the request (address against its scope, method, headers), starts it and
  // answers its id. Errors: the refusal's text, and then nothing has left.
  [[nodiscard]] outcome<std::uint64_t> open(request r);
  // The calls below act only on a request opened with the same `owner`; another owner's id
  // is an unknown id.
  // Answers the final head, after redirects, or the failure; once per request.
  void send(std::uint64_t id, std::string owner, std::function<void(outcome<response_head>)> done);
  // The next body bytes (at most `max`), as soon as some are there; `end` once the body is
  // complete. One read at a time per request.
  void read(std::uint64_t id, std::string owner, std::size_t max,
            std::function<void(outcome<body_piece>)> done);
  // Ends the request wherever it is and frees it; pending callbacks get "request cancelled".
  // Unknown ids are ignored (the request may have finished).
  void cancel(std::uint64_t id, std::string owner);
  // Cancels every request opened with this owner (the page navigated or its window closed).
  void drop_owner(std::string owner);
  // Requests not yet freed. Any thread.
  [[nodiscard]] std::size_t live() const;

  struct impl;

private:
  explicit engine(std::unique_ptr<impl> p);
  std::unique_ptr<impl> m_impl;
};

}  // namespace shell::http
