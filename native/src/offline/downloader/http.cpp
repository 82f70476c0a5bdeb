/*
 * Fetches files over HTTPS from a list of allowed domains, with libcurl on a thread of its own and
 * coroutines as the readers. get_from checks the address, hands a transfer to the engine and waits
 * for the answer's head; it checks and follows redirects one at a time and wraps an accepted
 * answer in a response. Callbacks on the engine thread fill the transfer under its mutex and wake
 * the parked coroutine. When the body buffer is full the transfer pauses, until next_chunk takes
 * the bytes and sends a resume command. Dropping the response sends a remove command, which ends a
 * transfer still running.
 */
#include "offline/downloader/http.hpp"

#include <curl/curl.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "offline/downloader/parked.hpp"
#include "platform/ascii.hpp"

namespace app::offline {

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Body bytes held for a slow reader before the transfer is paused: the body is never
// buffered whole, whatever its size.
constexpr std::size_t max_buffered_body = 1 << 20;
// libcurl's receive buffer; larger pieces mean fewer hand-overs between threads.
constexpr long receive_buffer_size = 256 * 1024;

using platform::ascii::is_http_space;
using platform::ascii::lower_ascii;
using platform::ascii::trim_http_space;
using platform::ascii::visible_ascii;

struct curl_url_deleter {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
using url_handle = std::unique_ptr<CURLU, curl_url_deleter>;

// Gives an empty string when the part is missing or cannot be read, which the callers treat as a
// refusal. The text is allocated by libcurl and must go back through curl_free, hence the copy.
std::string url_part(CURLU *url, CURLUPart part) {
  char *text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// A host made up only of digits and dots counts as an address, as does a bracketed one, so the
// domain list is matched against names alone.
bool looks_like_ip(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return true;  // IPv6 literal
  // libcurl normalises every IPv4 form (hex, octal, short) to dotted decimal.
  return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Parses `address` once; the handle that passed the rule is the one that is fetched,
// so the host checked is the host connected to.
url_handle parse_allowed(std::string_view address, std::span<const std::string> domains) {
  url_handle url(curl_url());
  if (!url) return {};
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  if (lower_ascii(url_part(url.get(), CURLUPART_SCHEME)) != "https") return {};
  const std::string host = lower_ascii(url_part(url.get(), CURLUPART_HOST));
  if (host.empty() || looks_like_ip(host)) return {};
  for (const auto &domain_text : domains) {
    const std::string domain = lower_ascii(domain_text);
    if (domain.empty()) continue;
    if (host == domain) return url;
    // A subdomain must meet the domain at a dot. For the domain media.test, the host x.media.test
    // has a dot at index 12 - 10 - 1 = 1 and passes; xmedia.test has an x at index 0 and does not.
    if (host.size() > domain.size() && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.') {
      return url;
    }
  }
  return {};
}

// The whole text must be a number: "12x" fails because parsing ends early, and a value above 64
// bits fails through ec. Spaces around it and one leading plus are accepted.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  text = trim_http_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// libcurl's global set-up must run before other use of the library; call_once makes concurrent
// first clients wait for it and later ones skip it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the list of host overrides. The engine and its transfers share it, because libcurl keeps
// the pointer it is given and does not copy the list.
struct slist_holder {
  curl_slist *list = nullptr;
  ~slist_holder() { curl_slist_free_all(list); }
};

// ---- one transfer -----------------------------------------------------------------

struct transfer {
  // The easy handle goes first, as it still points at the header list. The URL, the resolve list
  // and the error buffer are members, so they outlive this body.
  ~transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(request_headers);
  }

  CURL *easy = nullptr;
  url_handle url;
  curl_slist *request_headers = nullptr;
  std::shared_ptr<slist_holder> resolve;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Engine thread only.
  clock_type::time_point last_activity = clock_type::now();
  bool in_multi = false;

  // Shared with the awaiting coroutine, under `mutex`.
  std::mutex mutex;
  bool connected = false;  // the connection (TLS included) is up and the request goes out
  bool head_done = false;
  bool finished = false;
  bool paused = false;
  bool timed_out = false;
  bool cancelled = false;
  CURLcode result = CURLE_OK;
  std::string error_text;
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string redirect_url;                                  // the raw Location of a 3xx answer
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::vector<std::uint8_t> body;
  std::shared_ptr<detail::parked_waiter> waiter;

  // The caller holds the mutex and has already set what the waiter looks for. The waiter is moved
  // out first, so each one is woken at most once from here.
  void wake_locked() {
    if (waiter) {
      auto w = std::move(waiter);
      waiter.reset();
      w->wake();
    }
  }

  // Names are stored in lower case, so the name asked for must be lower case too. With repeated
  // headers the first one wins.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

// Sorts failures into those of reaching the server, which become a network error, and the rest,
// which keep libcurl's text. For a time-out, connected decides: before the request goes out it is
// a network error, afterwards it is not.
DownloadError classify(CURLcode code, bool connected, const std::string &text, long status) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE:
      return DownloadError::network();
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl reports a connect time-out and a stalled transfer with the same code.
      return connected ? DownloadError::other(text) : DownloadError::network();
    case CURLE_HTTP_RETURNED_ERROR:
      if (status > 0 && status < 1000) return DownloadError::status_code(static_cast<std::uint16_t>(status));
      return DownloadError::other(text);
    default:
      return DownloadError::other(text);
  }
}

// ---- the transfer thread ------------------------------------------------------------

// One libcurl multi handle driven by a thread of its own. Coroutines hand it transfers
// through a command list and are resumed through their parked waiters; the multi handle
// and every easy handle in it are touched on this thread only.
class engine {
public:
  explicit engine(download_client_options options) : m_options(std::move(options)) {}

  // The flag is set before the wake-up, so the loop sees it on its next turn. The thread is joined
  // before the multi handle is freed, because the loop uses it to the end. The checks cover an
  // engine whose start failed part way.
  ~engine() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    if (m_multi != nullptr) curl_multi_wakeup(m_multi);
    if (m_thread.joinable()) m_thread.join();
    if (m_multi != nullptr) curl_multi_cleanup(m_multi);
  }

  std::expected<void, std::string> start() {
    global_init();
    m_multi = curl_multi_init();
    if (m_multi == nullptr) return std::unexpected(std::string("cannot create the HTTP client"));
    m_resolve = std::make_shared<slist_holder>();
    for (const auto &entry : m_options.test_resolve) {
      curl_slist *next = curl_slist_append(m_resolve->list, entry.c_str());
      if (next == nullptr) return std::unexpected(std::string("out of memory"));
      m_resolve->list = next;
    }
    // The thread starts last, since its loop uses the multi handle at once and commands need it
    // for the wake-up.
    m_thread = std::thread([this] { run(); });
    return {};
  }

  [[nodiscard]] const download_client_options &options() const { return m_options; }

  // Prepares a transfer without starting it; add does that. The callbacks get a raw pointer to it,
  // which stays valid because the run loop holds a shared pointer for as long as the handle is in
  // the multi handle.
  std::expected<std::shared_ptr<transfer>, std::string> make_transfer(url_handle url,
                                                                      const fetch_request &request) {
    auto t = std::make_shared<transfer>();
    t->easy = curl_easy_init();
    if (t->easy == nullptr) return std::unexpected(std::string("cannot create a transfer"));
    t->url = std::move(url);
    t->resolve = m_resolve;
    // A start of 1000 asks for "bytes=1000-", everything from that offset on. If-Range goes only
    // with a range: a server whose file has changed then answers with the whole file instead of a
    // piece that does not fit the bytes already held.
    if (request.start > 0) {
      t->request_headers =
          curl_slist_append(t->request_headers, fmt::format("Range: bytes={}-", request.start).c_str());
      if (request.if_range && !request.if_range->empty() && visible_ascii(*request.if_range)) {
        t->request_headers =
            curl_slist_append(t->request_headers, fmt::format("If-Range: {}", *request.if_range).c_str());
      }
    }
    CURL *e = t->easy;
    curl_easy_setopt(e, CURLOPT_CURLU, t->url.get());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals, which do not suit a program with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // libcurl must not follow redirects by itself: get_from checks each target against the allowed
    // domains before a request goes there.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Bodies are passed on exactly as sent: the byte counts (Content-Length, ranges) must hold.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receive_buffer_size);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &engine::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &engine::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &engine::on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
    if (t->request_headers != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->request_headers);
    if (m_resolve->list != nullptr) curl_easy_setopt(e, CURLOPT_RESOLVE, m_resolve->list);
    if (!m_options.test_ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, m_options.test_ca_file.c_str());
    if (!m_options.proxy.empty()) curl_easy_setopt(e, CURLOPT_PROXY, m_options.proxy.c_str());
    return t;
  }

  void add(std::shared_ptr<transfer> t) { command(command_kind::add, std::move(t)); }
  void remove(std::shared_ptr<transfer> t) { command(command_kind::remove, std::move(t)); }
  void resume(std::shared_ptr<transfer> t) { command(command_kind::resume, std::move(t)); }

private:
  enum class command_kind { add, remove, resume };
  struct pending_command {
    command_kind kind;
    std::shared_ptr<transfer> t;
  };

  // Commands keep their order, so a remove sent after an add is handled after it.
  // curl_multi_wakeup may be called from any thread and cuts the loop's poll short.
  void command(command_kind kind, std::shared_ptr<transfer> t) {
    {
      std::lock_guard lock(m_mutex);
      m_commands.push_back({kind, std::move(t)});
    }
    curl_multi_wakeup(m_multi);
  }

  // Returning n tells libcurl that the piece was taken; a smaller count would abort the transfer.
  // Bytes of a redirect or a cancelled transfer are therefore reported as taken and dropped.
  static std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<transfer *>(user);
    const std::size_t n = size * count;
    t->last_activity = clock_type::now();
    std::lock_guard lock(t->mutex);
    const bool redirect = t->status >= 300 && t->status < 400 && !t->redirect_url.empty();
    if (redirect || t->cancelled) return n;  // a redirect's body is never read
    // The limit is tested before the piece is added, so the buffer can pass it by one piece: with
    // 1048575 bytes held, the next piece still goes in whole. On a pause libcurl keeps the refused
    // piece and delivers it again after the resume. No wake is needed here, because the buffer is
    // not empty and the reader was woken when it was filled.
    if (t->body.size() >= max_buffered_body) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->body.insert(t->body.end(), reinterpret_cast<std::uint8_t *>(data),
                   reinterpret_cast<std::uint8_t *>(data) + n);
    t->wake_locked();
    return n;
  }

  // Called once for each header line. A status line starts a new head, a blank line ends it, and
  // other lines are stored as name and value. Lines without a colon are skipped.
  static std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto *t = static_cast<transfer *>(user);
    const std::size_t n = size * count;
    t->last_activity = clock_type::now();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::lock_guard lock(t->mutex);
    if (line.starts_with("HTTP/")) {
      t->headers.clear();  // a new head (after 1xx answers)
      return n;
    }
    if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim 1xx head is not the answer, so waiting goes on until the final one.
      if (code < 200) return n;
      t->status = code;
      // libcurl reports -1 when the length is unknown; content_length then stays empty, which
      // differs from a declared length of 0.
      curl_off_t length = -1;
      if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length >= 0) {
        t->content_length = static_cast<std::uint64_t>(length);
      }
      if (code >= 300 && code < 400) {
        if (auto location = t->header("location"); location && !location->empty())
          t->redirect_url = *location;
      }
      t->head_done = true;
      t->wake_locked();
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t->headers.emplace_back(lower_ascii(trim_http_space(line.substr(0, colon))),
                            std::string(trim_http_space(line.substr(colon + 1))));
    return n;
  }

  // libcurl calls this once the connection is up, just before the request is sent. From here the
  // read time-out applies, counted from the time set here; before this, the connect time-out does.
  static int on_prereq(void *user, char *, char *, int, int) {
    auto *t = static_cast<transfer *>(user);
    t->last_activity = clock_type::now();
    std::lock_guard lock(t->mutex);
    t->connected = true;
    return CURL_PREREQFUNC_OK;
  }

  // Takes the handle out of the multi handle, stores the outcome and wakes the reader. The first
  // outcome stands, as later calls return early. The caller must not hold the transfer's mutex,
  // which is locked here.
  void finish(const std::shared_ptr<transfer> &t, CURLcode code, bool timed_out) {
    if (t->in_multi) {
      curl_multi_remove_handle(m_multi, t->easy);
      t->in_multi = false;
    }
    std::lock_guard lock(t->mutex);
    if (t->finished) return;
    t->finished = true;
    t->timed_out = timed_out;
    t->result = code;
    if (code != CURLE_OK) {
      t->error_text = t->error_buffer[0] != '\0' ? std::string(t->error_buffer) : curl_easy_strerror(code);
    }
    t->wake_locked();
  }

  void run() {
    std::map<CURL *, std::shared_ptr<transfer>> active;
    const auto read_timeout = m_options.read_timeout;
    // The poll interval is an eighth of the read time-out's count, kept between 5 and 500 ms: 1000
    // gives 125, 20 gives 5 and 30000 gives 500. An expired transfer is thus noticed soon after
    // its time.
    const int poll_ms = static_cast<int>(std::clamp<long long>(read_timeout.count() / 8, 5, 500));
    for (;;) {
      std::vector<pending_command> commands;
      bool stopping = false;
      {
        std::lock_guard lock(m_mutex);
        // Swapping empties the list in one step, so m_mutex is not held while libcurl runs and
        // callers can queue more commands meanwhile.
        commands.swap(m_commands);
        stopping = m_stopping;
      }
      for (auto &c : commands) {
        switch (c.kind) {
          case command_kind::add:
            if (curl_multi_add_handle(m_multi, c.t->easy) == CURLM_OK) {
              c.t->in_multi = true;
              c.t->last_activity = clock_type::now();
              active[c.t->easy] = c.t;
            } else {
              // A transfer that could not be added is finished with an error, or its coroutine
              // would wait for ever.
              finish(c.t, CURLE_FAILED_INIT, false);
            }
            break;
          case command_kind::remove:
            // Removing a transfer that has ended or was removed before does nothing, so a
            // cancelled read and the response's destructor may both send the command.
            if (active.erase(c.t->easy) > 0) {
              {
                std::lock_guard lock(c.t->mutex);
                c.t->cancelled = true;
              }
              finish(c.t, CURLE_ABORTED_BY_CALLBACK, false);
            }
            break;
          case command_kind::resume:
            if (active.contains(c.t->easy)) {
              // The time spent paused must not count as silence, or a slow reader would cause a
              // time-out straight after the resume.
              c.t->last_activity = clock_type::now();
              {
                std::lock_guard lock(c.t->mutex);
                // Cleared before the transfer is continued, because curl_easy_pause may call
                // on_body at once and that may pause again; clearing it later would lose the new
                // pause. The lock is released first, as on_body takes it too.
                c.t->paused = false;
              }
              curl_easy_pause(c.t->easy, CURLPAUSE_CONT);
            }
            break;
        }
      }
      // Checked after the commands, so a transfer added in the same batch is finished as well and
      // its waiter is woken.
      if (stopping) {
        for (auto &[easy, t] : active) finish(t, CURLE_ABORTED_BY_CALLBACK, false);
        return;
      }
      int running = 0;
      curl_multi_perform(m_multi, &running);
      int queued = 0;
      while (CURLMsg *msg = curl_multi_info_read(m_multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active.find(msg->easy_handle);
        if (it == active.end()) continue;
        auto t = it->second;
        active.erase(it);
        // The result is passed by value, since finish removes the handle and the message does not
        // stay valid after that.
        finish(t, msg->data.result, false);
      }
      // Our own read time-out: libcurl has none that restarts with every piece and
      // leaves a transfer alone while its reader has paused it.
      const auto now = clock_type::now();
      for (auto it = active.begin(); it != active.end();) {
        auto t = it->second;
        bool expired = false;
        {
          std::lock_guard lock(t->mutex);
          // A transfer that is still connecting is left to libcurl's connect time-out, and a
          // paused one is silent because of its reader, not the server.
          expired = t->connected && !t->paused && now - t->last_activity > read_timeout;
        }
        if (expired) {
          it = active.erase(it);
          // The lock above is released by now, as finish takes it again. The local t keeps the
          // transfer alive after its map entry is gone.
          finish(t, CURLE_OPERATION_TIMEDOUT, true);
        } else {
          ++it;
        }
      }
      // Returns early on socket activity or a wake-up; otherwise the interval bounds how late the
      // time-out check can run.
      curl_multi_poll(m_multi, nullptr, 0, poll_ms, nullptr);
    }
  }

  download_client_options m_options;
  CURLM *m_multi = nullptr;
  std::shared_ptr<slist_holder> m_resolve;
  std::thread m_thread;
  std::mutex m_mutex;
  bool m_stopping = false;
  std::vector<pending_command> m_commands;
};

// Waits until `ready` holds for the transfer; false when the await was cancelled.
template <class Ready>
asio::awaitable<bool> wait_on(const std::shared_ptr<transfer> &t, Ready ready) {
  for (;;) {
    // Each round needs a new waiter, because waking uses one up. It is registered under the same
    // lock as the check, so a change cannot slip in between the two. After a wake-up the condition
    // is tested again.
    auto waiter = std::make_shared<detail::parked_waiter>();
    {
      std::lock_guard lock(t->mutex);
      if (ready(*t)) co_return true;
      t->waiter = waiter;
    }
    const std::error_code ec = co_await detail::parked_waiter::park(waiter);
    if (ec) {
      std::lock_guard lock(t->mutex);
      t->waiter.reset();
      co_return false;
    }
  }
}

// The caller holds the transfer's mutex. Our own time-out and a cancel are tested first, because
// the code stored with them would give a less exact error.
DownloadError failure_of(const transfer &t) {
  if (t.timed_out) return DownloadError::other("read time-out");
  if (t.cancelled) return DownloadError::other("cancelled");
  return classify(t.result, t.connected, t.error_text, t.status);
}

class curl_response final : public DownloadResponse {
public:
  curl_response(std::shared_ptr<engine> e, std::shared_ptr<transfer> t, PartialRange range)
      : m_engine(std::move(e)), m_transfer(std::move(t)), m_range(range) {
    std::lock_guard lock(m_transfer->mutex);
    m_status = static_cast<std::uint16_t>(m_transfer->status);
    m_length = m_transfer->content_length;
    // The validator is what a later request can send as If-Range. A weak ETag, marked W/, is not
    // valid there, so the Last-Modified date takes its place if there is one.
    if (auto etag = m_transfer->header("etag"); etag && visible_ascii(*etag) && !etag->starts_with("W/")) {
      m_validator = *etag;
    } else if (auto modified = m_transfer->header("last-modified"); modified && visible_ascii(*modified)) {
      m_validator = *modified;
    }
  }
  // Stops a transfer whose body was not read to the end; without this it would stay paused on a
  // full buffer and keep its connection.
  ~curl_response() override { m_engine->remove(m_transfer); }
  curl_response(const curl_response &) = delete;
  curl_response &operator=(const curl_response &) = delete;

  [[nodiscard]] std::uint16_t status() const override { return m_status; }
  [[nodiscard]] std::optional<std::uint64_t> content_length() const override { return m_length; }
  [[nodiscard]] const PartialRange &partial_range() const override { return m_range; }
  [[nodiscard]] std::optional<std::string> validator() const override { return m_validator; }

  // Hands over all that is buffered as one piece. An empty optional marks the proper end of the
  // body, and an error means it broke off.
  asio::awaitable<download_result<std::optional<std::vector<std::uint8_t>>>> next_chunk() override {
    auto t = m_transfer;
    const bool ready = co_await wait_on(t, [](const transfer &x) { return !x.body.empty() || x.finished; });
    if (!ready) {
      m_engine->remove(t);
      co_return std::unexpected(DownloadError::other("cancelled"));
    }
    std::vector<std::uint8_t> piece;
    bool was_paused = false;
    {
      std::lock_guard lock(t->mutex);
      // Failure is looked at only once the buffer is empty, so bytes that came in before a broken
      // connection still reach the caller before the error does.
      if (t->body.empty()) {
        if (t->result == CURLE_OK && !t->timed_out && !t->cancelled) co_return std::nullopt;
        co_return std::unexpected(failure_of(*t));
      }
      piece.swap(t->body);
      was_paused = t->paused;
    }
    // Sent after the buffer was emptied, so the continued transfer finds room for the piece that
    // was refused.
    if (was_paused) m_engine->resume(t);
    co_return piece;
  }

private:
  std::shared_ptr<engine> m_engine;
  std::shared_ptr<transfer> m_transfer;
  PartialRange m_range;
  std::uint16_t m_status = 0;
  std::optional<std::uint64_t> m_length;
  std::optional<std::string> m_validator;
};

class curl_fetch final : public HttpFetch {
public:
  explicit curl_fetch(std::shared_ptr<engine> e) : m_engine(std::move(e)) {}

  asio::awaitable<download_result<std::unique_ptr<DownloadResponse>>> get_from(
      fetch_request request) override {
    const auto &domains = m_engine->options().allowed_domains;
    url_handle url = parse_allowed(request.address, domains);
    // A refused address gives status 400 without a request being sent.
    if (!url) co_return std::unexpected(DownloadError::status_code(400));
    // Each turn is one request, and followed counts the redirects taken so far. The same range
    // headers go out again on every hop.
    for (unsigned followed = 0;; ++followed) {
      auto made = m_engine->make_transfer(std::move(url), request);
      if (!made) co_return std::unexpected(DownloadError::other(made.error()));
      auto t = std::move(*made);
      m_engine->add(t);
      const bool ready = co_await wait_on(t, [](const transfer &x) { return x.head_done || x.finished; });
      if (!ready) {
        m_engine->remove(t);
        co_return std::unexpected(DownloadError::other("cancelled"));
      }
      long status = 0;
      std::string redirect;
      std::optional<std::string> content_type;
      std::optional<std::string> content_range;
      {
        std::lock_guard lock(t->mutex);
        // The transfer ended before a full head came in. If the head is there and the transfer has
        // failed since, the answer is still handed out and next_chunk reports the failure.
        if (!t->head_done) {
          auto failure = t->result == CURLE_OK ? DownloadError::other("no answer") : failure_of(*t);
          co_return std::unexpected(std::move(failure));
        }
        status = t->status;
        redirect = t->redirect_url;
        content_type = t->header("content-type");
        content_range = t->header("content-range");
      }
      if (status >= 300 && status < 400 && !redirect.empty()) {
        m_engine->remove(t);
        // A relative target resolves against the address that answered.
        std::string target;
        // Works on a duplicate, so the handle the transfer uses is not altered. An answer from
        // /a/b with the Location c leads to /a/c.
        if (url_handle next{curl_url_dup(t->url.get())};
            next && visible_ascii(redirect) &&
            curl_url_set(next.get(), CURLUPART_URL, redirect.c_str(), 0) == CURLUE_OK) {
          target = url_part(next.get(), CURLUPART_URL);
        }
        if (target.empty() ||
            download_redirect_policy(target, followed, domains) == redirect_decision::stop) {
          // A redirect that may not be followed is reported with its own 3xx status.
          co_return std::unexpected(DownloadError::status_code(static_cast<std::uint16_t>(status)));
        }
        url = parse_allowed(target, domains);
        if (!url) co_return std::unexpected(DownloadError::status_code(static_cast<std::uint16_t>(status)));
        continue;
      }
      // A 3xx answer without a Location also ends here.
      if (status < 200 || status > 299) {
        m_engine->remove(t);
        co_return std::unexpected(DownloadError::status_code(static_cast<std::uint16_t>(status)));
      }
      if (content_type && visible_ascii(*content_type)) {
        std::string_view type = *content_type;
        while (!type.empty() && is_http_space(type.front())) type.remove_prefix(1);
        // An HTML page is not accepted as a file, even with status 200, and counts as a network
        // failure. Case and parameters do not matter: "Text/HTML; charset=utf-8" matches too.
        if (lower_ascii(type).starts_with("text/html")) {
          m_engine->remove(t);
          co_return std::unexpected(DownloadError::network());
        }
      }
      // A caller that asked for a range can tell the cases apart: a plain 200 is not partial and
      // holds the body from its first byte, while a 206 without a readable Content-Range is
      // invalid.
      PartialRange range = PartialRange::not_partial();
      if (status == 206) {
        range = content_range && visible_ascii(*content_range) ? parse_content_range(*content_range)
                                                               : PartialRange::invalid();
      }
      co_return std::make_unique<curl_response>(m_engine, std::move(t), range);
    }
  }

private:
  std::shared_ptr<engine> m_engine;
};

// Waits on the awaiting coroutine's own executor, so no thread is blocked. The result is false
// when the wait was cancelled.
class timer_sleeper final : public Sleeper {
public:
  asio::awaitable<bool> sleep(std::uint64_t ms) override {
    if (ms == 0) co_return true;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // 1500 ms become 1 second plus 500000000 nanoseconds.
    timer.expires_after(std::chrono::seconds(ms / 1000) + std::chrono::nanoseconds((ms % 1000) * 1'000'000));
    // as_tuple hands the error back as a value, so a cancelled wait does not throw.
    auto [ec] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !ec;
  }
};

}  // namespace

bool is_allowed_download_url(std::string_view address, std::span<const std::string> domains) {
  return static_cast<bool>(parse_allowed(address, domains));
}

// Returns the address as libcurl writes it after parsing, which can differ from the input text, or
// nothing when the address is refused.
std::optional<std::string> allowed_download_address(std::string_view address,
                                                    std::span<const std::string> domains) {
  const url_handle url = parse_allowed(address, domains);
  if (!url) return std::nullopt;
  std::string text = url_part(url.get(), CURLUPART_URL);
  if (text.empty()) return std::nullopt;
  return text;
}

redirect_decision download_redirect_policy(std::string_view target, unsigned followed,
                                           std::span<const std::string> domains) {
  // Counted from 0, so ten redirects are followed and the eleventh is stopped, even if its target
  // is allowed.
  if (followed > 9) return redirect_decision::stop;
  return is_allowed_download_url(target, domains) ? redirect_decision::follow : redirect_decision::stop;
}

PartialRange parse_content_range(std::string_view value) {
  std::string_view text = trim_http_space(value);
  if (text.size() <= 4 || !text.starts_with("bytes")) return PartialRange::invalid();
  std::string_view rest = text.substr(5);
  while (!rest.empty() && is_http_space(rest.front())) rest.remove_prefix(1);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return PartialRange::invalid();
  const std::string_view span = rest.substr(0, slash);
  const std::string_view total = trim_http_space(rest.substr(slash + 1));
  const auto dash = span.find('-');
  if (dash == std::string_view::npos) return PartialRange::invalid();
  const auto first = parse_u64(span.substr(0, dash));
  const auto last = parse_u64(span.substr(dash + 1));
  if (!first || !last) return PartialRange::invalid();
  std::optional<std::uint64_t> complete;
  if (total != "*") {
    complete = parse_u64(total);
    if (!complete) return PartialRange::invalid();
  }
  if (*last < *first) return PartialRange::invalid();
  return PartialRange::bounds(*first, *last, complete);
}

// A start of 0 sends no Range header, so this asks for the whole file.
asio::awaitable<download_result<std::unique_ptr<DownloadResponse>>> HttpFetch::get(std::string address) {
  return get_from(fetch_request{.address = std::move(address), .start = 0, .if_range = std::nullopt});
}

std::shared_ptr<Sleeper> make_timer_sleeper() {
  return std::make_shared<timer_sleeper>();
}

// If the start fails, the engine is destroyed here and its error text returned. Each response
// shares the engine, so the transfer thread lives on until the client and its last response are
// gone.
std::expected<std::shared_ptr<HttpFetch>, std::string> build_download_client(
    download_client_options options) {
  auto e = std::make_shared<engine>(std::move(options));
  if (auto started = e->start(); !started) return std::unexpected(started.error());
  return std::make_shared<curl_fetch>(std::move(e));
}

}  // namespace app::offline
