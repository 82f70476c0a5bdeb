#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "offline/downloader/download_error.hpp"

namespace app::offline {

// ---- the allowed-address rule -------------------------------------------------------

// Whether `address` may be fetched: an absolute "https" address whose host is one of
// `domains` or ends with "." and one of them (an IP address never matches). Port, user
// information, path, query and fragment are not looked at. Pure; any thread.
[[nodiscard]] bool is_allowed_download_url(std::string_view address, std::span<const std::string> domains);
// The address as the rule's parser writes it out again, when it passes the rule: what is
// handed on is what was checked. None when it does not pass. Pure; any thread.
[[nodiscard]] std::optional<std::string> allowed_download_address(std::string_view address,
                                                                  std::span<const std::string> domains);

enum class redirect_decision { follow, stop };

// At most 10 redirects per request, each target passing the allowed-address rule.
// `followed` counts the redirects already followed for this request.
[[nodiscard]] redirect_decision download_redirect_policy(std::string_view target, unsigned followed,
                                                         std::span<const std::string> domains);

// ---- what a 206 answer says about itself ------------------------------------------

struct PartialRange {
  enum class Kind {
    NotPartial,  // the status is not 206
    Invalid,     // a 206 whose Content-Range is missing or cannot be used
    Bounds,      // a 206 with usable bounds
  };
  Kind kind = Kind::NotPartial;
  std::uint64_t first = 0;                // Bounds only
  std::uint64_t last = 0;                 // Bounds only; inclusive, never below `first`
  std::optional<std::uint64_t> complete;  // Bounds only; none when the server sent "*"

  [[nodiscard]] static PartialRange not_partial() {
    return {.kind = Kind::NotPartial, .first = 0, .last = 0, .complete = {}};
  }
  [[nodiscard]] static PartialRange invalid() {
    return {.kind = Kind::Invalid, .first = 0, .last = 0, .complete = {}};
  }
  [[nodiscard]] static PartialRange bounds(std::uint64_t first, std::uint64_t last,
                                           std::optional<std::uint64_t> complete) {
    return {.kind = Kind::Bounds, .first = first, .last = last, .complete = complete};
  }
  friend bool operator==(const PartialRange &, const PartialRange &) = default;
};

// Reads a `Content-Range` value of a 206 answer ("bytes 100-199/1000"); `Invalid`
// for anything that cannot be used. Pure.
[[nodiscard]] PartialRange parse_content_range(std::string_view value);

// ---- the answer and the client ------------------------------------------------------

// The answer of a fetch that passed every check. Owned by the caller; dropping it ends
// the transfer. Used from one coroutine at a time.
class DownloadResponse {
public:
  virtual ~DownloadResponse() = default;
  [[nodiscard]] virtual std::uint16_t status() const = 0;
  // The body's length when the answer declares it exactly, else none (chunked).
  [[nodiscard]] virtual std::optional<std::uint64_t> content_length() const = 0;
  [[nodiscard]] virtual const PartialRange &partial_range() const = 0;
  // What identifies this version of the resource for a later `If-Range`: a strong
  // ETag, else Last-Modified, else none.
  [[nodiscard]] virtual std::optional<std::string> validator() const = 0;
  // The next piece of the body (a buffer the caller owns), none at its end, or the
  // failure. Pieces come in order, in whatever sizes the connection delivers.
  // Cancellable: a cancelled wait completes at once and ends the transfer.
  [[nodiscard]] virtual asio::awaitable<download_result<std::optional<std::vector<std::uint8_t>>>>
  next_chunk() = 0;
};

struct fetch_request {
  std::string address;
  std::uint64_t start = 0;              // > 0 sends `Range: bytes=start-`
  std::optional<std::string> if_range;  // sent with `Range` only: the first answer's validator
};

// The download client of one open account: every fetch shares its connections.
// Shared by the worker; its operations may be called from any run-time thread.
class HttpFetch {
public:
  virtual ~HttpFetch() = default;
  // Fetches the address. Lazy: nothing is sent before the caller awaits it; a cancelled
  // await ends the request at once. Errors: status (refused address 400, non-2xx,
  // refused redirect 3xx), network, other.
  [[nodiscard]] virtual asio::awaitable<download_result<std::unique_ptr<DownloadResponse>>> get_from(
      fetch_request request) = 0;
  [[nodiscard]] asio::awaitable<download_result<std::unique_ptr<DownloadResponse>>> get(std::string address);
};

// Timed waits of the download path, behind an interface so tests can replace time.
class Sleeper {
public:
  virtual ~Sleeper() = default;
  // Completes after `ms` milliseconds (at once for 0); a cancelled await completes at
  // once. Returns whether the full time passed.
  [[nodiscard]] virtual asio::awaitable<bool> sleep(std::uint64_t ms) = 0;
};

// The run time's timers.
[[nodiscard]] std::shared_ptr<Sleeper> make_timer_sleeper();

struct download_client_options {
  // The service's two registrable domains (build configuration).
  std::vector<std::string> allowed_domains;
  // Longest wait for a connection to one server, TLS handshake included.
  std::chrono::milliseconds connect_timeout{15000};
  // Longest wait for the answer's head after the request was sent, and for each
  // further piece of the body.
  std::chrono::milliseconds read_timeout{30000};
  // Tests only: fixed name resolutions ("host:port:address", as libcurl reads them).
  std::vector<std::string> test_resolve;
  // A file of trusted roots in place of the system's: tests, and demo builds (the demo
  // service's certificate authority). Empty: the system's.
  std::string test_ca_file;
  // Every transfer goes through this proxy ("http://host:port"; https through CONNECT):
  // demo builds reach the demo service so. Empty: libcurl's default.
  std::string proxy = {};
};

// Builds the libcurl client with its own transfer thread. Fails with the client's own
// text when libcurl cannot be set up.
[[nodiscard]] std::expected<std::shared_ptr<HttpFetch>, std::string> build_download_client(
    download_client_options options);

}  // namespace app::offline
