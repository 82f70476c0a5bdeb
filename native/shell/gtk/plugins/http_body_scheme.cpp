// Response bodies of the page HTTP client as byte streams the engine reads itself: the page
// fetches "ipc://localhost/http-body/<rid>" and gets the body with no JSON and no base64
// in between. Measured on this machine, a 32 MiB body reaches the page about twice as fast
// this way as through `fetch_read_body` (whose base64 text the bridge copies several times);
// both stay well below curl on its own, and so does the engine's own fetch from a loopback
// server. The page's policy admits "ipc:" among its connection sources.
#include "http_body_scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "app_impl.hpp"
#include "glib_ptr.hpp"

namespace shell::http {

namespace {

constexpr const char *scheme = "ipc";
constexpr const char *prefix = "/http-body/";
// Pieces asked of the engine at a time, and the stock below which the next is fetched
// ahead: the engine reads the stream 8 KiB at a time, libcurl delivers far larger pieces.
constexpr std::size_t piece = std::size_t{1} << 20;
constexpr std::size_t low_water = piece / 2;

// What one stream knows; shared by the main thread (the engine's reads of the stream) and the
// HTTP engine's thread (pieces arriving), under `mutex`.
struct body_state {
  std::weak_ptr<engine> source;
  std::uint64_t rid = 0;
  std::string owner;

  std::mutex mutex;
  std::string stock;
  std::size_t taken = 0;  // bytes of `stock` already handed out
  bool end = false;
  std::optional<std::string> failure;
  bool fetching = false;
  // The one read waiting for bytes.
  GTask *waiting = nullptr;
  void *buffer = nullptr;
  std::size_t count = 0;
  gulong cancel_handler = 0;

  std::size_t available() const { return stock.size() - taken; }
  std::size_t take(void *into, std::size_t max) {
    const std::size_t n = std::min(max, available());
    std::memcpy(into, stock.data() + taken, n);
    taken += n;
    return n;
  }
};

}  // namespace

}  // namespace shell::http

// The stream type. GObject's macros want plain C names at file scope.
struct ShellHttpBodyStream {
  GInputStream parent;
  shell::http::body_state *state;
};
struct ShellHttpBodyStreamClass {
  GInputStreamClass parent_class;
};
// -Wold-style-cast: the macro's expansion casts function pointers the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(ShellHttpBodyStream, shell_http_body_stream, G_TYPE_INPUT_STREAM)
#pragma GCC diagnostic pop

namespace shell::http {

namespace {

body_state &state_of(gpointer stream) {
  return *reinterpret_cast<ShellHttpBodyStream *>(stream)->state;
}

void fetch_more(GObject *stream);

// Hands a waiting read what there is now: bytes, the end, or the failure. Called with the
// lock held; releases it before the task returns.
void serve_waiting(GObject *stream, std::unique_lock<std::mutex> &lock) {
  auto &s = state_of(stream);
  if (s.waiting == nullptr) return;
  if (s.available() == 0 && !s.end && !s.failure) return;
  GTask *task = std::exchange(s.waiting, nullptr);
  GCancellable *cancellable = g_task_get_cancellable(task);
  const gulong handler = std::exchange(s.cancel_handler, 0);
  const std::size_t n = s.take(s.buffer, s.count);
  const std::optional<std::string> failure = n == 0 ? s.failure : std::nullopt;
  const bool more = !s.end && !s.failure && !s.fetching && s.available() < low_water;
  lock.unlock();
  if (handler != 0) g_cancellable_disconnect(cancellable, handler);
  if (failure) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", failure->c_str());
  } else {
    g_task_return_int(task, static_cast<gssize>(n));
  }
  g_object_unref(task);
  if (more) fetch_more(stream);
}

// Asks the engine for the next piece; the stream stays alive until it has answered.
void fetch_more(GObject *stream) {
  auto &s = state_of(stream);
  {
    const std::lock_guard lock(s.mutex);
    if (s.fetching || s.end || s.failure) return;
    s.fetching = true;
  }
  auto source = s.source.lock();
  if (!source) {
    std::unique_lock lock(s.mutex);
    s.fetching = false;
    s.failure = "the HTTP client has stopped";
    serve_waiting(stream, lock);
    return;
  }
  g_object_ref(stream);
  source->read(s.rid, s.owner, piece, [stream](outcome<body_piece> got) {
    auto &st = state_of(stream);
    {
      std::unique_lock lock(st.mutex);
      st.fetching = false;
      if (got) {
        st.stock.erase(0, st.taken);
        st.taken = 0;
        st.stock += got->bytes;
        st.end = got->end;
      } else {
        st.failure = got.error();
      }
      serve_waiting(stream, lock);
    }
    g_object_unref(stream);
  });
}

void on_cancelled(GCancellable *, gpointer stream) {
  auto &s = state_of(stream);
  if (auto source = s.source.lock()) source->cancel(s.rid, s.owner);  // the waiting read fails
}

void read_async(GInputStream *stream, void *buffer, gsize count, int, GCancellable *cancellable,
                GAsyncReadyCallback callback, gpointer data) {
  auto *object = G_OBJECT(stream);
  auto &s = state_of(stream);
  GTask *task = g_task_new(stream, cancellable, callback, data);
  std::unique_lock lock(s.mutex);
  s.waiting = task;
  s.buffer = buffer;
  s.count = count;
  if (s.available() > 0 || s.end || s.failure) {
    serve_waiting(object, lock);
    return;
  }
  lock.unlock();
  if (cancellable != nullptr) {
    const gulong handler = g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), stream, nullptr);
    bool answered = false;
    {
      const std::lock_guard relock(s.mutex);
      answered = s.waiting != task;
      if (!answered) s.cancel_handler = handler;
    }
    if (answered && handler != 0) g_cancellable_disconnect(cancellable, handler);
  }
  fetch_more(object);
}

gssize read_finish(GInputStream *, GAsyncResult *result, GError **error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// Only asynchronous reads are offered: the engine reads this way, and a blocking read
// would hold a thread for as long as a slow server takes.
gssize read_sync(GInputStream *, void *, gsize, GCancellable *, GError **error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "read asynchronously");
  return -1;
}

gboolean close_sync(GInputStream *stream, GCancellable *, GError **) {
  auto &s = state_of(stream);
  if (auto source = s.source.lock()) source->cancel(s.rid, s.owner);  // nothing when it ended
  return TRUE;
}

}  // namespace

}  // namespace shell::http

static void shell_http_body_stream_finalize(GObject *object) {
  auto *self = reinterpret_cast<ShellHttpBodyStream *>(object);
  if (auto source = self->state->source.lock()) source->cancel(self->state->rid, self->state->owner);
  delete self->state;
  G_OBJECT_CLASS(shell_http_body_stream_parent_class)->finalize(object);
}

static void shell_http_body_stream_class_init(ShellHttpBodyStreamClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = shell_http_body_stream_finalize;
  auto *input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = shell::http::read_sync;
  input->read_async = shell::http::read_async;
  input->read_finish = shell::http::read_finish;
  input->close_fn = shell::http::close_sync;
}

static void shell_http_body_stream_init(ShellHttpBodyStream *self) {
  self->state = new shell::http::body_state();
}

namespace shell::http {

namespace {

// Lives as long as the web context's registration; the plugin and the app may go first.
struct body_route {
  std::weak_ptr<plugin> owner;
  app::impl *shell = nullptr;  // valid while `owner` is: the plugin dies with the app
};

void refuse(WebKitURISchemeRequest *request, const char *why) {
  gtk::g_error_ptr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest *request, gpointer data) {
  const auto route = *static_cast<std::shared_ptr<body_route> *>(data);
  const auto owner = route->owner.lock();
  const auto source = owner ? owner->current_engine() : nullptr;
  if (!source) return refuse(request, "no such body");
  const char *raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path != nullptr ? raw_path : "";
  std::uint64_t rid = 0;
  const auto digits = path.substr(std::min(path.size(), std::strlen(prefix)));
  if (!path.starts_with(prefix) ||
      std::from_chars(digits.data(), digits.data() + digits.size(), rid).ptr != digits.data() + digits.size())
    return refuse(request, "no such body");
  // The request belongs to the page that asks for it; another window's page gets nothing.
  WebKitWebView *view = webkit_uri_scheme_request_get_web_view(request);
  const webview_record *asking = nullptr;
  for (const auto &[label, rec] : route->shell->windows)
    if (rec->view == view) asking = rec.get();
  if (asking == nullptr) return refuse(request, "no such body");

  gtk::g_object_ptr<GInputStream> stream(
      G_INPUT_STREAM(g_object_new(shell_http_body_stream_get_type(), nullptr)));
  auto &s = state_of(stream.get());
  s.source = source;
  s.rid = rid;
  s.owner = asking->label;
  gtk::g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), -1));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", route->shell->page_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void serve_bodies(app &a, const std::shared_ptr<plugin> &p) {
  auto &me = a.internals();
  if (me.web_context == nullptr || !p->body_urls().empty()) return;
  auto *route = new std::shared_ptr<body_route>(std::make_shared<body_route>(body_route{p, &me}));
  webkit_web_context_register_uri_scheme(me.web_context, scheme, on_request, route, [](gpointer data) {
    delete static_cast<std::shared_ptr<body_route> *>(data);
  });
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(me.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  p->serve_bodies_at(std::string(scheme) + "://localhost" + prefix);
}

}  // namespace shell::http
