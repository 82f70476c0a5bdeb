// The updater's HTTPS client: one blocking libcurl transfer per call, https only, no
// redirect followed (the caller checks each hop), bodies passed on exactly as sent.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "shell/updater.hpp"

namespace shell {

namespace {

// Heads larger than this are not an update server's: the transfer ends.
constexpr std::size_t max_head_bytes = 64 * 1024;

// libcurl's global setup must come before its other use; call_once keeps transports created on
// different threads from running it twice.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct easy_deleter {
  void operator()(CURL *e) const { curl_easy_cleanup(e); }
};
struct slist_deleter {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// What get shares with the libcurl callbacks. It lives on get's stack for one transfer, and the
// flags record why a callback stopped it, since libcurl's own code does not tell those reasons
// apart.
struct transfer {
  update_transport::receiver *into = nullptr;
  const std::function<bool()> *cancelled = nullptr;
  CURL *easy = nullptr;
  update_http_head head;
  std::string location;
  // Summed over all header lines of the transfer and not reset by a new head, so a run of interim
  // answers counts towards the limit too.
  std::size_t head_bytes = 0;
  bool head_sent = false;
  bool ended_by_receiver = false;
  bool head_too_large = false;
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// libcurl passes one complete header line per call. Returning anything but the line's length
// aborts the transfer.
std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
  auto &t = *static_cast<transfer *>(user);
  const std::size_t n = size * count;
  t.head_bytes += n;
  if (t.head_bytes > max_head_bytes) {
    t.head_too_large = true;
    return 0;
  }
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t.location.clear();  // a new head (after 1xx answers)
    return n;
  }
  // The blank line ends a head. An interim one, such as 103, is skipped and the next awaited;
  // otherwise the receiver gets the status, length and location before any body.
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return n;
    t.head.status = code;
    // Stays -1 when the server gave no length, and then content_length is left unset here.
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      t.head.content_length = static_cast<std::uint64_t>(length);
    t.head.location = t.location;
    t.head_sent = true;
    if (!t.into->head(t.head)) {
      t.ended_by_receiver = true;
      return 0;
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  // Header names ignore case. "LOCATION:  /v2/app " yields "/v2/app"; if the header is repeated,
  // the last one counts.
  if (lower(line.substr(0, colon)) == "location") {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t.location = std::string(value);
  }
  return n;
}

std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
  auto &t = *static_cast<transfer *>(user);
  const std::size_t n = size * count;
  // The receiver must have accepted a head before it sees body bytes.
  if (!t.head_sent) return 0;
  if (!t.into->body(std::string_view(data, n))) {
    t.ended_by_receiver = true;
    return 0;
  }
  return n;
}

// A nonzero result aborts the transfer. libcurl also calls this while no data arrives, so a
// stalled transfer can be cancelled. The function must hold a callable.
int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto &t = *static_cast<transfer *>(user);
  return (*t.cancelled)() ? 1 : 0;
}

class curl_transport final : public update_transport {
public:
  explicit curl_transport(update_transport_options options) : m_options(std::move(options)) { global_init(); }

  // Blocks until the transfer ends, with the receiver and the cancel check called on this thread.
  // Each call has its own handle and state and only reads the options.
  std::expected<update_http_head, std::string> get(const update_request &request, receiver &into,
                                                   const std::function<bool()> &cancelled) override {
    const std::unique_ptr<CURL, easy_deleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(std::string("cannot create a transfer"));
    std::unique_ptr<curl_slist, slist_deleter> resolve;
    for (const auto &entry : m_options.resolve) {
      curl_slist *next = curl_slist_append(resolve.get(), entry.c_str());
      // On failure the old list is untouched and its owner still frees it.
      if (next == nullptr) return std::unexpected(std::string("out of memory"));
      (void)resolve.release();
      // Append returns the head of the same list, so ownership is released first; a plain reset
      // could free the list it is about to hold.
      resolve.reset(next);
    }
    transfer t;
    t.into = &into;
    t.cancelled = &cancelled;
    t.easy = easy.get();
    char error_text[CURL_ERROR_SIZE] = {};
    CURL *e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // Transfers run on worker threads, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The signature covers the bytes as published: never let the client transform them.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    // libcurl measures stalls in whole seconds: at least one.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     std::max<long>(1, static_cast<long>(m_options.stall_timeout.count() / 1000)));
    // Zero leaves the transfer without an overall limit; the connect and stall limits still apply.
    if (request.total_timeout.count() > 0)
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default, and without them cancellation would not be noticed.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    if (!m_options.proxy.empty()) curl_easy_setopt(e, CURLOPT_PROXY, m_options.proxy.c_str());
    if (!m_options.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, m_options.ca_file.c_str());
    // libcurl does not copy this list, so it has to outlive the transfer.
    if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());

    const CURLcode code = curl_easy_perform(e);
    // An HTTP error such as 404 also ends here; the caller must look at the status.
    if (code == CURLE_OK) {
      if (!t.head_sent) return std::unexpected(std::string("the server sent no answer"));
      return t.head;
    }
    // The callbacks' own flags come first, because both cases reach libcurl as a plain write error
    // and would otherwise give a misleading text.
    if (t.ended_by_receiver) return std::unexpected(std::string("ended early"));
    if (t.head_too_large) return std::unexpected(std::string("the server's answer head is too large"));
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(std::string("cancelled"));
    if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(std::string("timed out"));
    // The buffer holds the more detailed message when libcurl wrote one; otherwise the general
    // text for the code is used.
    return std::unexpected(error_text[0] != '\0' ? std::string(error_text)
                                                 : std::string(curl_easy_strerror(code)));
  }

private:
  update_transport_options m_options;
};

}  // namespace

std::shared_ptr<update_transport> make_curl_transport(update_transport_options options) {
  return std::make_shared<curl_transport>(std::move(options));
}

}  // namespace shell
