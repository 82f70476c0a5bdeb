#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/http_engine.hpp"

namespace shell::http {

// The `http` plugin: the page's HTTP client. Its command protocol (every answer is JSON):
//
//   plugin:http|fetch {method?, url, headers?, body?} → rid (a number)
//     method: text, "GET" when absent; headers: [[name, value], …] in order;
//     body: absent or null, {text}, {base64} (bytes), or {form: [part, …]} with each part
//     {name, value} or {name, base64, filename?, type?}.
//     Checks the address against the grant's scope (a refused one never leaves) and starts
//     the request.
//   plugin:http|fetch_send {rid} → {status, statusText, headers: [[name, value], …], url,
//     redirected, body?, bodyUrl?}
//     Answers the final head once redirects have been followed (each hop checked against
//     the same scope); header names are lower-case, header bytes read as Latin-1.
//     `body` {data, done: true} is the whole body (base64) when it came with the head; the
//     request is then finished. Otherwise `bodyUrl`, when the shell serves bodies as
//     streams, is an address the page may fetch for the body's bytes; else (or instead)
//     the page reads with fetch_read_body.
//   plugin:http|fetch_read_body {rid} → {data, done}
//     The next body bytes as base64 (at most 1 MiB of bytes), as soon as there are some;
//     `done` once nothing follows. The request is freed after the answer with `done`.
//   plugin:http|fetch_cancel {rid} → null, plugin:http|fetch_cancel_body {rid} → null
//     End the request (before, during or after `fetch_send`) and free it; a pending send or
//     read rejects with "request cancelled". Unknown ids are ignored.
//
// Only the window that opened a request can send, read or cancel it. Failures reject with
// one text: "url not allowed on the configured scope: <address>" for a
// refused address or redirect (shown without its query), or what went wrong in the
// transfer. A page's requests are cancelled when it navigates or its window is destroyed.
class plugin {
public:
  explicit plugin(client_options options);
  ~plugin();
  plugin(const plugin &) = delete;
  plugin &operator=(const plugin &) = delete;

  // Main thread; each answers through the invocation's responder, now or later. `ctx`
  // names the default cookie folder when the options give none.
  void fetch(const context &ctx, invocation &inv, const url_scope *scope);
  void send(invocation &inv);
  void read_body(invocation &inv);
  void cancel(invocation &inv);
  void page_reset(std::string_view window);

  // The engine, once the first fetch has started it. Main thread.
  [[nodiscard]] std::shared_ptr<engine> current_engine() const { return m_engine; }
  // From now on `fetch_send` names where each body can be fetched as a stream: `base`
  // followed by the request's id. Main thread.
  void serve_bodies_at(std::string base) { m_body_urls = std::move(base); }
  [[nodiscard]] const std::string &body_urls() const { return m_body_urls; }

private:
  client_options m_options;
  std::shared_ptr<engine> m_engine;
  std::string m_body_urls;
};

// Registers the five commands and the page-reset hook on the builder. An empty
// `cookie_dir` becomes "<XDG data folder>/<identifier>/http", beside the web view's data.
void install(builder &b, client_options options);

// Bytes as base64 text and back; decoding refuses anything but the padded alphabet.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

}  // namespace shell::http
