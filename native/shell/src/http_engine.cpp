#include "shell/http_engine.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ascii.hpp"
#include "shell/acl.hpp"
#include "shell/log.hpp"

namespace shell::http {

namespace {

using clock_type = std::chrono::steady_clock;
constexpr const char *log_target = "http";
constexpr const char *cancelled = "request cancelled";
// libcurl's receive buffer: larger pieces mean fewer hand-overs to the page.
constexpr long receive_buffer = 256 * 1024;

using platform::ascii::is_http_space;
using platform::ascii::lower;
using platform::ascii::lower_ascii;
using platform::ascii::trim_http_space;
using platform::ascii::upper_ascii;

// RFC 9110 token characters: header names and methods.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return b < 0x80 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
  });
}

bool is_header_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Headers the client owns: framing, the connection, the host that was checked, and the
// encodings it decodes. A page that sets one is told so rather than silently ignored.
bool is_client_header(std::string_view lowered) {
  static constexpr std::string_view names[] = {
      "host",
      "content-length",
      "transfer-encoding",
      "connection",
      "keep-alive",
      "upgrade",
      "te",
      "trailer",
      "expect",
      "accept-encoding",
      "proxy-connection",
      "proxy-authorization",
      "cookie2",
  };
  return std::find(std::begin(names), std::end(names), lowered) != std::end(names);
}

// The headers that describe a request body; dropped with the body when a redirect turns
// the request into a GET.
bool is_body_header(std::string_view lowered) {
  return lowered == "content-type" || lowered == "content-encoding" || lowered == "content-language" ||
         lowered == "content-location";
}

// Methods are case-sensitive, except these, which are upper-cased as browsers do.
std::string normalize_method(std::string_view method) {
  const std::string upper = upper_ascii(method);
  for (const char *known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
    if (upper == known) return upper;
  return std::string(method);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> find_header(const header_list &headers, std::string_view lowered) {
  for (const auto &[name, value] : headers)
    if (name == lowered) return value;
  return std::nullopt;
}

// The refusal text, with what is known of the address but never its query.
std::string refused(std::string_view shown) {
  return fmt::format("url not allowed on the configured scope: {}", shown);
}

std::string shown_text(std::string_view raw) {
  return std::string(raw.substr(0, raw.find_first_of("?#")));
}

struct global_init {
  global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void init_curl() {
  static const global_init once;
}

// ---- one request ----------------------------------------------------------------------

struct transfer {
  std::uint64_t id = 0;
  request req;         // as sent on the current hop (a redirect may change method and body)
  normalized_url url;  // the current hop's address, the form that was checked
  unsigned hops = 0;
  bool redirected = false;

  CURL *easy = nullptr;
  curl_slist *header_lines = nullptr;
  curl_mime *mime = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The head being read on this hop.
  std::string status_text;
  header_list headers;
  std::size_t head_bytes = 0;
  std::optional<std::string> fault;  // our own reason to end the transfer (a hostile head)
  bool connected = false;
  bool head_done = false;  // a final head (not 1xx) has arrived on this hop
  long status = 0;
  bool redirect = false;  // ...and it is a redirect that is followed
  bool cookies_changed = false;

  // The body, bounded by the options' buffer.
  std::string body;
  bool paused = false;
  bool finished = false;
  std::optional<std::string> failure;
  clock_type::time_point last_activity = clock_type::now();

  bool awaited = false;     // `send` has asked for the head
  bool head_given = false;  // ...and has it
  bool released = false;    // freed at the end of the engine's current turn
  std::function<void(outcome<response_head>)> on_head;
  std::function<void(outcome<body_piece>)> on_read;
  std::size_t read_max = 0;
};

}  // namespace

// ---- the engine -------------------------------------------------------------------------

// One libcurl multi handle and its thread. Every transfer, and every piece of state about
// one, is touched on this thread only: the public methods queue operations and wake it. The
// shell has no run time of its own (the product's asynchronous run time is the product's),
// and one thread that waits on all sockets at once is what libcurl's multi interface is for.
struct engine::impl {
  client_options options;
  CURLM *multi = nullptr;
  CURLSH *share = nullptr;  // the cookie store every transfer shares
  CURL *keeper = nullptr;   // holds the cookie file: loads it at start, writes it on change
  curl_slist *resolve = nullptr;
  std::thread thread;

  std::mutex mutex;
  std::vector<std::move_only_function<void()>> queued;
  bool stopping = false;

  std::atomic<std::uint64_t> next_id{1};
  std::atomic<std::size_t> live{0};

  // Engine thread only.
  std::map<std::uint64_t, std::unique_ptr<transfer>> transfers;

  ~impl() {
    if (keeper != nullptr) curl_easy_cleanup(keeper);  // writes the cookie file once more
    if (share != nullptr) curl_share_cleanup(share);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(resolve);
  }

  void post(std::move_only_function<void()> op) {
    {
      const std::lock_guard lock(mutex);
      queued.push_back(std::move(op));
    }
    curl_multi_wakeup(multi);
  }

  transfer *find(std::uint64_t id, const std::string &owner) {
    const auto it = transfers.find(id);
    if (it == transfers.end() || it->second->released || it->second->req.owner != owner) return nullptr;
    return it->second.get();
  }

  // ---- cookies --------------------------------------------------------------------------

  void open_cookie_file() {
    if (options.cookie_dir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(options.cookie_dir, ec);
    if (ec) {
      log(log_level::warn, log_target, fmt::format("cookie folder not made: {}", ec.message()));
      return;
    }
    ::chmod(options.cookie_dir.c_str(), 0700);
    const std::filesystem::path file = options.cookie_dir / ".cookies";
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) {
      // A FIFO or a link here would block or redirect libcurl's plain open.
      if (!S_ISREG(info.st_mode)) {
        log(log_level::warn, log_target, "the cookie file is not a regular file: cookies stay in memory");
        return;
      }
      ::chmod(file.c_str(), 0600);
    } else {
      // libcurl writes the file anew beside it with the old file's mode: start it private.
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        log(log_level::warn, log_target, fmt::format("cookie file not made: {}", std::strerror(errno)));
        return;
      }
      ::close(fd);
    }
    curl_easy_setopt(keeper, CURLOPT_COOKIEFILE, file.c_str());
    curl_easy_setopt(keeper, CURLOPT_COOKIEJAR, file.c_str());
    curl_easy_setopt(keeper, CURLOPT_COOKIELIST, "RELOAD");
  }

  void write_cookies() {
    if (!options.cookie_dir.empty()) curl_easy_setopt(keeper, CURLOPT_COOKIELIST, "FLUSH");
  }

  // ---- libcurl's callbacks (engine thread, inside curl_multi_perform) -------------------

  static std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto &t = *static_cast<transfer *>(user);
    auto &me = *current();
    const std::size_t n = size * count;
    t.last_activity = clock_type::now();
    if (std::memchr(data, '\0', n) != nullptr) {
      t.fault = "the server sent a header with a NUL byte";
      return 0;
    }
    if (n > me.options.max_header_line) {
      t.fault = fmt::format("the server sent a header line longer than {} bytes", me.options.max_header_line);
      return 0;
    }
    t.head_bytes += n;
    if (t.head_bytes > me.options.max_header_bytes) {
      t.fault = fmt::format("the server's headers exceed {} bytes", me.options.max_header_bytes);
      return 0;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new head: after an informational answer, or the first one.
      t.headers.clear();
      t.head_bytes = n;
      const std::size_t code = line.find(' ');
      const std::size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
      t.status_text =
          text == std::string_view::npos ? "" : std::string(trim_http_space(line.substr(text + 1)));
      return n;
    }
    if (line.empty()) {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200) return n;
      t.head_done = true;
      t.status = status;
      // Both are acted on once libcurl has returned: a redirect is followed, a head handed
      // over with whatever of the body came in the same pass.
      t.redirect = is_redirect(status) && find_header(t.headers, "location").has_value();
      return n;
    }
    if (is_http_space(line.front())) {
      // An obsolete folded continuation of the header before.
      if (!t.headers.empty()) t.headers.back().second += " " + std::string(trim_http_space(line));
      return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name = lower_ascii(trim_http_space(line.substr(0, colon)));
    if (!is_token(name)) return n;
    if (name == "set-cookie") t.cookies_changed = true;
    t.headers.emplace_back(std::move(name), std::string(trim_http_space(line.substr(colon + 1))));
    return n;
  }

  static std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto &t = *static_cast<transfer *>(user);
    auto &me = *current();
    const std::size_t n = size * count;
    t.last_activity = clock_type::now();
    if (t.redirect) return n;  // a redirect's body is never read
    if (!t.body.empty() && t.body.size() + n > me.options.body_buffer) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl hands the same bytes again once resumed
    }
    t.body.append(data, n);
    if (t.on_read) me.deliver_read(t);
    return n;
  }

  static int on_prereq(void *user, char *, char *, int, int) {
    auto &t = *static_cast<transfer *>(user);
    t.connected = true;
    t.last_activity = clock_type::now();
    return CURL_PREREQFUNC_OK;
  }

  // The engine whose thread is running: callbacks reach it through this, not through the
  // transfer, so a transfer stays plain data.
  static impl *&current() {
    static thread_local impl *value = nullptr;
    return value;
  }

  // ---- delivering to the caller ----------------------------------------------------------

  void deliver_head(transfer &t) {
    if (!t.on_head) return;
    response_head head{.status = static_cast<int>(t.status),
                       .status_text = t.status_text,
                       .headers = t.headers,
                       .url = t.url.href(),
                       .redirected = t.redirected};
    t.head_given = true;
    if (t.finished && !t.failure && t.body.size() <= options.inline_body) {
      head.body = body_piece{.bytes = std::exchange(t.body, {}), .end = true};
      release(t);
    }
    std::exchange(t.on_head, nullptr)(std::move(head));
  }

  void deliver_read(transfer &t) {
    if (!t.on_read) return;
    if (!t.body.empty()) {
      body_piece piece;
      if (t.body.size() <= t.read_max) {
        piece.bytes.swap(t.body);
      } else {
        piece.bytes = t.body.substr(0, t.read_max);
        t.body.erase(0, t.read_max);
      }
      piece.end = t.finished && !t.failure && t.body.empty();
      if (piece.end) release(t);
      std::exchange(t.on_read, nullptr)(std::move(piece));
      return;
    }
    if (!t.finished) return;
    release(t);
    if (t.failure) {
      std::exchange(t.on_read, nullptr)(std::unexpected(*t.failure));
    } else {
      std::exchange(t.on_read, nullptr)(body_piece{.bytes = {}, .end = true});
    }
  }

  // Ends the transfer with `text`; whoever waits hears it now, a later read otherwise.
  void fail(transfer &t, std::string text) {
    detach(t);
    t.finished = true;
    t.failure = std::move(text);
    if (t.on_head) {
      release(t);
      std::exchange(t.on_head, nullptr)(std::unexpected(*t.failure));
      return;
    }
    deliver_read(t);
  }

  // ---- transfers ----------------------------------------------------------------------

  void detach(transfer &t) {
    if (t.easy != nullptr) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    curl_slist_free_all(std::exchange(t.header_lines, nullptr));
    curl_mime_free(std::exchange(t.mime, nullptr));
    if (t.cookies_changed) {
      t.cookies_changed = false;
      write_cookies();
    }
  }

  void release(transfer &t) {
    if (t.released) return;
    detach(t);
    t.released = true;
    live.fetch_sub(1);
  }

  void cancel(transfer &t) {
    release(t);
    if (t.on_head) std::exchange(t.on_head, nullptr)(std::unexpected(std::string(cancelled)));
    if (t.on_read) std::exchange(t.on_read, nullptr)(std::unexpected(std::string(cancelled)));
  }

  bool add_header(transfer &t, const std::string &line) {
    curl_slist *next = curl_slist_append(t.header_lines, line.c_str());
    if (next == nullptr) return false;
    t.header_lines = next;
    return true;
  }

  void start_hop(transfer &t) {
    t.status_text.clear();
    t.headers.clear();
    t.head_bytes = 0;
    t.fault.reset();
    t.connected = t.head_done = t.redirect = false;
    t.status = 0;
    t.error_buffer[0] = '\0';
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return fail(t, "cannot create a transfer");
    CURL *e = t.easy;
    const std::string href = t.url.href();
    curl_easy_setopt(e, CURLOPT_URL, href.c_str());
    // Only the web's own schemes, and redirects are ours to follow (each hop is checked).
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Pages expect the decoded body, as a browser gives it; the byte-exact client of the
    // offline downloads is a different one.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receive_buffer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &impl::on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    // A proxy's answer to CONNECT is not the server's head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // the shared store, no file of its own
    if (!options.proxy.empty()) curl_easy_setopt(e, CURLOPT_PROXY, options.proxy.c_str());
    if (!options.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str());
    if (resolve != nullptr) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve);

    const std::string &method = t.req.method;
    const bool has_body = t.req.body || t.req.form;
    bool posts_fields = false;  // libcurl gives those a form type of its own
    if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      if (t.req.form) {
        t.mime = curl_mime_init(e);
        for (const auto &part : *t.req.form) {
          curl_mimepart *p = curl_mime_addpart(t.mime);
          curl_mime_name(p, part.name.c_str());
          curl_mime_data(p, part.data.data(), part.data.size());
          if (part.filename) curl_mime_filename(p, part.filename->c_str());
          if (part.type) curl_mime_type(p, part.type->c_str());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
      } else {
        // Methods that carry a body send an empty one rather than none, as browsers do.
        const std::string &bytes = t.req.body ? *t.req.body : std::string();
        if (has_body || method == "POST" || method == "PUT" || method == "PATCH") {
          curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
          curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.req.body ? t.req.body->data() : "");
          posts_fields = true;
        }
      }
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    bool typed = false;
    for (const auto &[name, value] : t.req.headers) {
      typed = typed || lower_ascii(name) == "content-type";
      // "Name;" is libcurl's way of sending a header with an empty value.
      if (!add_header(t, value.empty() ? name + ";" : name + ": " + value)) return fail(t, "out of memory");
    }
    // No 100-continue pause before a body, and no form type the page did not ask for.
    if (!add_header(t, "Expect:")) return fail(t, "out of memory");
    if (posts_fields && !typed && !add_header(t, "Content-Type:")) return fail(t, "out of memory");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_lines);

    t.last_activity = clock_type::now();
    if (curl_multi_add_handle(multi, e) != CURLM_OK) fail(t, "cannot start the transfer");
  }

  void follow_redirect(transfer &t) {
    const long status = [&] {
      long code = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
      return code;
    }();
    const std::string location = find_header(t.headers, "location").value_or("");
    detach(t);
    if (++t.hops > options.max_redirects)
      return fail(t, fmt::format("too many redirects (more than {})", options.max_redirects));
    // A relative target resolves against the address that answered.
    std::string target;
    if (CURLU *base = curl_url()) {
      const std::string href = t.url.href();
      char *text = nullptr;
      if (curl_url_set(base, CURLUPART_URL, href.c_str(), 0) == CURLUE_OK &&
          curl_url_set(base, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
          curl_url_get(base, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
        target = text;
      }
      curl_free(text);
      curl_url_cleanup(base);
    }
    const auto next = normalize_url(target);
    if (!next || (next->scheme != "http" && next->scheme != "https") || next->has_userinfo ||
        !scope_allows(t.req.scope, *next))
      return fail(t, refused(next ? next->without_query() : shown_text(target.empty() ? location : target)));

    // What browsers do: 303 becomes a GET, and so does a POST answered 301 or 302; the body
    // and the headers that describe it go with it.
    const bool to_get = (status == 303 && t.req.method != "HEAD") ||
                        ((status == 301 || status == 302) && t.req.method == "POST");
    if (to_get) {
      t.req.method = "GET";
      t.req.body.reset();
      t.req.form.reset();
      std::erase_if(t.req.headers, [](const auto &h) { return is_body_header(lower_ascii(h.first)); });
    }
    // Credentials meant for one origin are not handed to another.
    if (next->origin() != t.url.origin())
      std::erase_if(t.req.headers, [](const auto &h) { return lower_ascii(h.first) == "authorization"; });
    t.url = *next;
    t.redirected = true;
    start_hop(t);
  }

  std::string failure_text(const transfer &t, CURLcode code) {
    if (t.fault) return *t.fault;
    const std::string &host = t.url.host;
    const std::string detail = t.error_buffer[0] != '\0' ? t.error_buffer : curl_easy_strerror(code);
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
        return fmt::format("could not resolve host {}", host);
      case CURLE_COULDNT_RESOLVE_PROXY:
        return "could not resolve the proxy";
      case CURLE_COULDNT_CONNECT:
        return fmt::format("could not connect to {}", host);
      case CURLE_OPERATION_TIMEDOUT:
        return fmt::format("connecting to {} timed out", host);
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_CACERT_BADFILE:
        return fmt::format("secure connection to {} failed: {}", host, detail);
      case CURLE_GOT_NOTHING:
        return fmt::format("{} closed the connection without answering", host);
      case CURLE_PARTIAL_FILE:
        return fmt::format("the answer from {} ended early", host);
      case CURLE_BAD_CONTENT_ENCODING:
        return fmt::format("the answer from {} could not be decoded", host);
      case CURLE_OUT_OF_MEMORY:
        // libcurl's own cap on one header line (100 KiB) ends a head this way.
        if (!t.head_done)
          return fmt::format("the server sent a header line longer than {} bytes", options.max_header_line);
        return "out of memory";
      case CURLE_WEIRD_SERVER_REPLY:
        return fmt::format("malformed answer from {}: {}", host, detail);
      default:
        return fmt::format("network error with {}: {}", host, detail);
    }
  }

  void on_done(transfer &t, CURLcode code) {
    if (t.redirect) return follow_redirect(t);  // its head is complete; its body is not wanted
    if (code != CURLE_OK) return fail(t, failure_text(t, code));
    if (!t.head_done) return fail(t, fmt::format("no answer from {}", t.url.host));
    detach(t);
    t.finished = true;
    if (t.on_head) return deliver_head(t);
    deliver_read(t);
  }

  // ---- the thread ---------------------------------------------------------------------

  void run() {
    current() = this;
    const auto idle = options.idle_timeout;
    const int poll_ms = static_cast<int>(std::clamp<long long>(idle.count() / 8, 5, 500));
    for (;;) {
      std::vector<std::move_only_function<void()>> ops;
      bool stop = false;
      {
        const std::lock_guard lock(mutex);
        ops.swap(queued);
        stop = stopping;
      }
      for (auto &op : ops) op();
      if (stop) {
        for (auto &[id, t] : transfers) cancel(*t);
        transfers.clear();
        write_cookies();
        return;
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        transfer *t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t != nullptr && t->easy == msg->easy_handle) on_done(*t, msg->data.result);
      }
      const auto now = clock_type::now();
      for (auto &[id, t] : transfers) {
        if (t->released || t->easy == nullptr) continue;
        if (t->redirect) {
          follow_redirect(*t);
        } else if (t->head_done && t->on_head) {
          deliver_head(*t);
        } else if (t->paused && t->body.size() < options.body_buffer / 2) {
          t->paused = false;
          t->last_activity = now;
          curl_easy_pause(t->easy, CURLPAUSE_CONT);
        } else if (t->connected && !t->paused && now - t->last_activity > idle) {
          // libcurl has no read time-out that restarts with each piece and leaves a paused
          // transfer alone.
          fail(*t, fmt::format("no data from {} for {} ms", t->url.host, idle.count()));
        }
      }
      std::erase_if(transfers, [](const auto &entry) { return entry.second->released; });
      curl_multi_poll(multi, nullptr, 0, poll_ms, nullptr);
    }
  }
};

// ---- engine ----------------------------------------------------------------------------------

engine::engine(std::unique_ptr<impl> p) : m_impl(std::move(p)) {}

outcome<std::shared_ptr<engine>> engine::start(client_options options) {
  init_curl();
  auto p = std::make_unique<impl>();
  p->options = std::move(options);
  p->multi = curl_multi_init();
  p->share = curl_share_init();
  p->keeper = curl_easy_init();
  if (p->multi == nullptr || p->share == nullptr || p->keeper == nullptr)
    return std::unexpected(std::string("cannot set up the HTTP client"));
  curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_easy_setopt(p->keeper, CURLOPT_SHARE, p->share);
  for (const auto &entry : p->options.resolve) {
    curl_slist *next = curl_slist_append(p->resolve, entry.c_str());
    if (next == nullptr) return std::unexpected(std::string("out of memory"));
    p->resolve = next;
  }
  p->open_cookie_file();
  auto *raw = p.get();
  p->thread = std::thread([raw] { raw->run(); });
  return std::shared_ptr<engine>(new engine(std::move(p)));
}

engine::~engine() {
  {
    const std::lock_guard lock(m_impl->mutex);
    m_impl->stopping = true;
  }
  curl_multi_wakeup(m_impl->multi);
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

outcome<std::uint64_t> engine::open(request r) {
  const auto url = normalize_url(r.url);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->has_userinfo ||
      !scope_allows(r.scope, *url))
    return std::unexpected(refused(url ? url->without_query() : shown_text(r.url)));
  if (!is_token(r.method)) return std::unexpected(fmt::format("invalid method: {}", r.method));
  r.method = normalize_method(r.method);
  const std::string upper = upper_ascii(r.method);
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK")
    return std::unexpected(fmt::format("method not allowed: {}", r.method));
  if ((r.body || r.form) && (r.method == "GET" || r.method == "HEAD"))
    return std::unexpected(std::string("a GET or HEAD request cannot have a body"));
  for (const auto &[name, value] : r.headers) {
    if (!is_token(name) || !is_header_value(value))
      return std::unexpected(fmt::format("invalid header: {}", name));
    if (is_client_header(lower_ascii(name)))
      return std::unexpected(fmt::format("header not allowed: {}", name));
  }
  // A multipart body's type carries its boundary, which only libcurl knows.
  if (r.form) std::erase_if(r.headers, [](const auto &h) { return lower_ascii(h.first) == "content-type"; });

  if (m_impl->live.fetch_add(1) >= m_impl->options.max_open_requests) {
    m_impl->live.fetch_sub(1);
    return std::unexpected(std::string("too many open requests"));
  }
  auto t = std::make_unique<transfer>();
  t->id = m_impl->next_id.fetch_add(1);
  t->url = *url;
  t->req = std::move(r);
  const std::uint64_t id = t->id;
  // The transfer starts now, while the page's `send` is on its way: the head it asks for
  // may already be here when it arrives.
  m_impl->post([me = m_impl.get(), t = std::move(t)]() mutable {
    const std::uint64_t key = t->id;
    auto &started = *me->transfers.emplace(key, std::move(t)).first->second;
    me->start_hop(started);
  });
  return id;
}

void engine::send(std::uint64_t id, std::string owner, std::function<void(outcome<response_head>)> done) {
  m_impl->post([me = m_impl.get(), id, owner = std::move(owner), done = std::move(done)]() mutable {
    transfer *t = me->find(id, owner);
    if (t == nullptr) return done(std::unexpected(fmt::format("no open request {}", id)));
    if (t->awaited) return done(std::unexpected(fmt::format("request {} was already sent", id)));
    t->awaited = true;
    t->on_head = std::move(done);
    if (t->head_done && !t->redirect) return me->deliver_head(*t);
    if (t->finished && t->failure) {
      me->release(*t);
      std::exchange(t->on_head, nullptr)(std::unexpected(*t->failure));
    }
  });
}

void engine::read(std::uint64_t id, std::string owner, std::size_t max,
                  std::function<void(outcome<body_piece>)> done) {
  m_impl->post([me = m_impl.get(), id, owner = std::move(owner), max, done = std::move(done)]() mutable {
    transfer *t = me->find(id, owner);
    if (t == nullptr) return done(std::unexpected(fmt::format("no open request {}", id)));
    if (!t->head_given) return done(std::unexpected(fmt::format("request {} has no answer yet", id)));
    if (t->on_read) return done(std::unexpected(fmt::format("request {} is being read", id)));
    t->on_read = std::move(done);
    t->read_max = std::max<std::size_t>(max, 1);
    me->deliver_read(*t);
  });
}

void engine::cancel(std::uint64_t id, std::string owner) {
  m_impl->post([me = m_impl.get(), id, owner = std::move(owner)] {
    if (transfer *t = me->find(id, owner)) me->cancel(*t);
  });
}

void engine::drop_owner(std::string owner) {
  m_impl->post([me = m_impl.get(), owner = std::move(owner)] {
    for (auto &[id, t] : me->transfers)
      if (!t->released && t->req.owner == owner) me->cancel(*t);
  });
}

std::size_t engine::live() const {
  return m_impl->live.load();
}

}  // namespace shell::http
