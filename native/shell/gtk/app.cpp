// The shell on GTK 3 and WebKitGTK: windows, web views, the app's page scheme, the command
// bridge, events and the loopback route of the asynchronous protocols.
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cstdlib>
#include <filesystem>

#include "app_impl.hpp"
#include "glib_ptr.hpp"
#include "shell/acl.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/deep_link.hpp"
#include "shell/log.hpp"
#include "shell/loopback_route.hpp"
#include "shell/page_script.hpp"
#include "shell/pixels.hpp"

#ifndef SHELL_WEBEXT_DIR
#define SHELL_WEBEXT_DIR ""
#endif

namespace shell {

namespace fs = std::filesystem;
using gtk::g_object_ptr;
using gtk::g_str_ptr;
using nlohmann::json;

// ---- main-thread posting ---------------------------------------------------------------

void main_poster::post(std::function<void()> work) {
  // Takes work from any thread and runs it on the GTK main loop. Once `close` has run, new work is
  // dropped without notice, so a caller can't count on its function ever being called.
  const std::lock_guard lock(m_mutex);
  if (!m_open) return;
  struct posted {
    std::shared_ptr<main_poster> poster;
    std::function<void()> work;
  };
  // The box holds a shared reference to the poster, so the poster outlives every source still
  // queued even when the app that owned it is gone. The destroy notify frees the box whether or
  // not the source ever ran.
  auto *boxed = new posted{shared_from_this(), std::move(work)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto *item = static_cast<posted *>(data);
        // Checked a second time because `close` may come between queueing and running. Work queued
        // earlier often captures a raw `app::impl` pointer, which must not be used once teardown
        // has begun.
        if (item->poster->m_open) item->work();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<posted *>(data); });
}

void main_poster::close() {
  const std::lock_guard lock(m_mutex);
  m_open = false;
}

void post_to_main(app::impl &impl, std::function<void()> work) {
  impl.poster->post(std::move(work));
}

// ---- responder -------------------------------------------------------------------------

struct responder::state {
  std::mutex mutex;
  std::function<void(bool, json)> deliver;  // empty once answered
  // The state is shared by the copies of a responder, so this runs when the last copy goes. A
  // command body that returns without answering and keeps no copy thereby rejects its call, and
  // the page's promise does not hang.
  ~state() {
    if (deliver) deliver(false, json("command was dropped unanswered"));
  }
};

responder responder::to(std::function<void(bool, json)> deliver) {
  auto s = std::make_shared<state>();
  s->deliver = std::move(deliver);
  return responder(std::move(s));
}

// The first answer wins: `deliver` is swapped for an empty function under the lock, so a later
// `resolve` or `reject` from any thread finds nothing to call. It also keeps the destructor of the
// state from answering again.
void responder::resolve(json value) const {
  if (!m_state) return;
  std::function<void(bool, json)> deliver;
  {
    const std::lock_guard lock(m_state->mutex);
    deliver = std::exchange(m_state->deliver, nullptr);
  }
  // Called outside the lock, so that a slow `deliver`, or one that comes back to this responder,
  // does not block on the mutex.
  if (deliver) deliver(true, std::move(value));
}

void responder::reject(json value) const {
  if (!m_state) return;
  std::function<void(bool, json)> deliver;
  {
    const std::lock_guard lock(m_state->mutex);
    deliver = std::exchange(m_state->deliver, nullptr);
  }
  if (deliver) deliver(false, std::move(value));
}

namespace {

constexpr const char *log_target = "shell";

// Accepts the variable only when it is an absolute path. With HOME=/home/u, XDG_DATA_HOME=/srv/d
// gives /srv/d, while an unset, empty or relative value gives /home/u/.local/share. Without HOME
// the fallback sits under /tmp.
fs::path env_dir(const char *name, const char *fallback_under_home) {
  if (const char *value = std::getenv(name); value != nullptr && value[0] == '/') return value;
  const char *home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/tmp") / fallback_under_home;
}

json machine_os_info() {
  utsname name{};
  ::uname(&name);
  // The "version" field is the kernel release reported by `uname`, not the version of the
  // distribution.
  return {{"eol", "\n"},        {"os_type", "linux"},      {"platform", "linux"},
          {"family", "unix"},   {"version", name.release}, {"arch", name.machine},
          {"exe_extension", ""}};
}

// Returns an empty string when the link can't be read. Both the extension lookup and `restart`
// build on this path.
std::string exe_path() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// Tries places in order and takes the first that really holds the library. For /opt/x/bin/x these
// are /opt/x/bin/webext, then /opt/x/webext, then the directory set at build time. An empty result
// makes `run` leave the command bridge closed.
fs::path find_webext_dir() {
  const fs::path exe = exe_path();
  for (const fs::path &dir : {exe.parent_path() / "webext", exe.parent_path().parent_path() / "webext",
                              fs::path(SHELL_WEBEXT_DIR)}) {
    std::error_code ec;
    if (!dir.empty() && fs::exists(dir / "libshell_webext.so", ec)) return dir;
  }
  return {};
}

// ---- the app's own page scheme ---------------------------------------------------------

void finish(WebKitURISchemeRequest *request, const asset_response &answer) {
  // `g_bytes_new` copies the body, and the stream takes its own reference to the bytes. WebKit can
  // therefore go on reading after `answer` is destroyed.
  GBytes *bytes = g_bytes_new(answer.body.data(), answer.body.size());
  g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  g_object_ptr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto &[name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The type is set on the response as well as in the headers, since WebKit keeps it as a
    // separate property. The comparison is exact, so the asset code has to spell the name
    // "Content-Type".
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_scheme(WebKitURISchemeRequest *request, gpointer data) {
  auto &impl = *static_cast<app::impl *>(data);
  const char *path = webkit_uri_scheme_request_get_path(request);
  // Answers from `served_ctx`, not `ctx`: that copy carries the content policy `run` has extended
  // with the loopback origin.
  finish(request, serve_asset(impl.served_ctx, path != nullptr ? path : "/"));
}

// ---- navigation and requests from pages ---------------------------------------------------

bool is_own_page(const app::impl &impl, const char *uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  return text.starts_with(impl.page_origin + "/") || text == impl.page_origin;
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto &impl = *static_cast<app::impl *>(data);
  // FALSE leaves the decision to WebKit's default handling. Responses are not judged here, only
  // navigations and new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto *navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest *request = webkit_navigation_action_get_request(action);
  const char *uri = webkit_uri_request_get_uri(request);
  // Only plain navigation can pass. A new-window request falls through to the refusal even when it
  // points at the app's own origin, because windows are made by `create_window` alone.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(impl, uri)) return FALSE;
  // Leaving the app's own origin (or opening a window) is refused; links meant for the
  // browser go through the opener instead.
  log(log_level::warn, log_target, fmt::format("refused navigation to {}", uri != nullptr ? uri : "?"));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView *, WebKitPermissionRequest *request, gpointer) {
  // Denies every permission a page asks for, such as location or notifications. TRUE marks the
  // request as handled, so no default handler answers it again.
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView *, WebKitContextMenu *, GdkEvent *, WebKitHitTestResult *, gpointer) {
  return TRUE;  // the pages draw their own menus
}

// What the signal handlers of one window share. It carries the label instead of a record pointer,
// so a handler that fires after the record was erased gets null from `find` and not a dangling
// pointer.
struct message_context {
  app::impl *impl;
  std::string label;
};

// Entry point of a page's command. It wraps WebKit's reply in a responder first, so that each
// refusal below and the command itself answer the same way, then checks the sender and hands the
// text to `dispatch`. TRUE tells WebKit that the reply is taken care of, possibly later.
gboolean on_script_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
  auto *ctx = static_cast<message_context *>(data);
  auto &impl = *ctx->impl;
  auto *rec = impl.find(ctx->label);
  JSCContext *js = jsc_value_get_context(value);
  // The command may answer long after this handler has returned, so the reply and its script
  // context are kept alive by references. The posted function that delivers the answer gives both
  // back.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto poster = impl.poster;
  auto state = std::make_shared<responder::state>();
  // A command may answer from any thread, but WebKit and JavaScriptCore objects belong to the main
  // one. The answer is therefore posted, and its text is built before posting, so the main thread
  // only has to hand it over.
  state->deliver = [poster, reply, js](bool ok, json answer) {
    poster->post([reply, js, text = bridge_reply(ok, answer)] {
      g_object_ptr<JSCValue> result(jsc_value_new_string(js, text.c_str()));
      webkit_script_message_reply_return_value(reply, result.get());
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  responder answer(std::move(state));
  // Only the top frame can send (the extension fences the others), so the view's address
  // is the sending frame's.
  if (!impl.frames_fenced) {
    answer.reject("commands are unavailable: the web process extension is not loaded");
    return TRUE;
  }
  // The address is checked on each message and not once per window, because what the view shows
  // can change during the window's life. A message from a window whose record is already gone is
  // refused here too.
  if (rec == nullptr || !is_own_page(impl, webkit_web_view_get_uri(rec->view))) {
    answer.reject("commands are accepted only from the app's own pages");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer.reject("malformed command message: not a string");
    return TRUE;
  }
  g_str_ptr text(jsc_value_to_string(value));
  impl.dispatch(*rec, text.get(), std::move(answer));
  return TRUE;
}

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer data) {
  auto *ctx = static_cast<message_context *>(data);
  // Commit is the point where the new document replaces the old one. Clearing at the finish of the
  // load instead would also drop the listeners the new page had registered while loading.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document starts with no listeners.
  if (auto *rec = ctx->impl->find(ctx->label)) rec->listeners.clear();
  ctx->impl->page_reset(ctx->label);
}

gboolean on_delete_event(GtkWidget *, GdkEvent *, gpointer data) {
  auto *ctx = static_cast<message_context *>(data);
  auto *rec = ctx->impl->find(ctx->label);
  if (rec == nullptr) return FALSE;
  // A page listening to close requests decides itself; others close at once.
  if (rec->listeners.contains("window://close-requested")) {
    ctx->impl->deliver(*rec, "window://close-requested", nullptr);
    return TRUE;
  }
  return FALSE;
}

void on_window_destroy(GtkWidget *, gpointer data) {
  auto *ctx = static_cast<message_context *>(data);
  // `find` may return null, which `window_destroyed` accepts. The context itself is freed by the
  // destroy notify of this very connection, so it is still valid while the handler runs.
  ctx->impl->window_destroyed(ctx->impl->find(ctx->label));
}

gboolean on_configure(GtkWidget *widget, GdkEventConfigure *event, gpointer data) {
  auto *ctx = static_cast<message_context *>(data);
  auto *rec = ctx->impl->find(ctx->label);
  if (rec == nullptr) return FALSE;
  // GTK reports logical pixels and the events carry physical ones. At scale 2, a window of 800 by
  // 600 at (10, 20) is reported as 1600 by 1200 at (20, 40).
  const int scale = gtk_widget_get_scale_factor(widget);
  const int width = event->width * scale, height = event->height * scale;
  const int x = event->x * scale, y = event->y * scale;
  // GTK sends configure events for moves and resizes alike, and also when neither value changed.
  // Comparing with the last reported numbers sends the page just the event that applies, or none.
  if (width != rec->last_width || height != rec->last_height) {
    rec->last_width = width;
    rec->last_height = height;
    ctx->impl->deliver(*rec, "window://resized", json{{"width", width}, {"height", height}});
  }
  if (x != rec->last_x || y != rec->last_y) {
    rec->last_x = x;
    rec->last_y = y;
    ctx->impl->deliver(*rec, "window://moved", json{{"x", x}, {"y", y}});
  }
  return FALSE;
}

// Reads a switch written in Chromium's style and turns it into the matching WebKit setting, so one
// window configuration serves both kinds of engine.
bool autoplay_allowed(const window_config &config) {
  return config.additional_browser_args.find("--autoplay-policy=no-user-gesture-required") !=
         std::string::npos;
}

}  // namespace

// ---- app::impl ----------------------------------------------------------------------------

webview_record *app::impl::find(std::string_view label) {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// Sends an event into the page by evaluating a script, and skips the work when the page has no
// listener for it. The evaluation is asynchronous and its result is ignored, so a caller doesn't
// learn whether the page handled the event.
void app::impl::deliver(webview_record &rec, std::string_view event, const json &payload) {
  const auto it = rec.listeners.find(event);
  if (it == rec.listeners.end() || it->second.empty()) return;
  const std::string script = event_script(event, payload);
  webkit_web_view_evaluate_javascript(rec.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void app::impl::emit_all(const std::string &event, const json &payload) {
  for (auto &[label, rec] : windows) deliver(*rec, event, payload);
}

void app::impl::emit_to(const std::string &target, const std::string &event, const json &payload) {
  if (auto *rec = find(target)) deliver(*rec, event, payload);
}

// Parses the message and runs the command, turning a parse error or an exception into a rejection
// of that one call.
void app::impl::dispatch(webview_record &rec, const std::string &text, responder reply) {
  auto message = parse_bridge_message(text);
  if (!message) {
    reply.reject(message.error());
    return;
  }
  // A body that throws fails its own call: the exception must not unwind into the engine's
  // frames, which ends the process. A body that answered before throwing keeps its answer.
  const responder fallback = reply;
  // Copied because the message is moved into `run_command` and the name is still needed for the
  // error text.
  const std::string name = message->cmd;
  try {
    run_command(rec, std::move(*message), std::move(reply));
  } catch (const std::exception &e) {
    fallback.reject(fmt::format("command {} failed: {}", name, e.what()));
  } catch (...) {
    fallback.reject(fmt::format("command {} failed", name));
  }
}

// Routes a command by its name. Names starting with "plugin:" pass the permission check and are
// looked up among the registered commands; the others go to the app's own handler.
void app::impl::run_command(webview_record &rec, bridge_message message, responder reply) {
  invocation inv{.command = std::move(message.cmd),
                 .args = std::move(message.args),
                 .window = rec.label,
                 .webview = rec.label,
                 .reply = std::move(reply)};
  if (inv.command.starts_with("plugin:")) {
    // The permissions are consulted before the registry, so a command the page may not use is
    // refused whether or not a body exists for it. The scope found by the check is passed on to
    // the body.
    const auto decision = check_plugin_call(ctx.permissions, inv.command, rec.label);
    switch (decision.verdict) {
      case acl_verdict::unknown:
        inv.reply.reject(command_not_found(inv.command));
        return;
      case acl_verdict::not_allowed:
        inv.reply.reject(command_not_allowed(inv.command));
        return;
      case acl_verdict::allowed: {
        const auto it = items.commands.find(inv.command);
        if (it == items.commands.end()) {
          inv.reply.reject(command_not_found(inv.command));
          return;
        }
        it->second(*self, inv, decision.scope);
        return;
      }
    }
    return;
  }
  // The handler returns false to say it does not know the command. Returning true means it has
  // taken the call over and will answer through `inv.reply`, now or later.
  if (!items.handler || !(*items.handler)(*self, inv)) inv.reply.reject(command_not_found(inv.command));
}

void app::impl::window_destroyed(webview_record *rec) {
  if (rec == nullptr) return;
  // The label is copied because erasing the map entry destroys the record and the string inside
  // it.
  const std::string label = rec->label;
  windows.erase(label);  // the widgets are being destroyed by GTK
  page_reset(label);
  // Sent after the erase, so it reaches the remaining windows and not the one that is gone.
  emit_all("window://destroyed", json{{"label", label}});
  // Closing the last window ends the program with code 0. `exit` only posts the request, so this
  // function finishes first. The `running` test keeps teardown after the loop from asking for
  // another exit.
  if (windows.empty() && running) self->exit(0);
}

std::expected<void, std::string> app::impl::request_close(webview_record &rec) {
  // `gtk_widget_destroy` does not emit "delete-event", so the listener check of `on_delete_event`
  // has to be repeated here or the page would never be asked.
  if (rec.listeners.contains("window://close-requested")) {
    deliver(rec, "window://close-requested", nullptr);
    return {};
  }
  // The destroy signal runs `window_destroyed` before this call returns, which erases the record.
  // `rec` must not be touched afterwards.
  gtk_widget_destroy(GTK_WIDGET(rec.window));
  return {};
}

// ---- builder --------------------------------------------------------------------------------

builder::builder() : m_items(std::make_unique<builder_items>()) {}
builder::~builder() = default;

builder &builder::args(std::vector<std::string> args) {
  m_items->args = std::move(args);
  return *this;
}
builder &builder::single_instance(second_instance_handler on_second) {
  m_items->on_second = std::move(on_second);
  return *this;
}
builder &builder::deep_link() {
  m_items->deep_link = true;
  return *this;
}
builder &builder::opener() {
  m_items->opener = true;
  return *this;
}
builder &builder::os_info() {
  m_items->os_info = true;
  return *this;
}
builder &builder::process() {
  m_items->process = true;
  return *this;
}
builder &builder::logger(log_hook hook) {
  m_items->logger = std::move(hook);
  return *this;
}
builder &builder::command(std::string full_name, plugin_command body) {
  // A second registration under the same name replaces the first.
  m_items->commands[std::move(full_name)] = std::move(body);
  return *this;
}
builder &builder::async_scheme(std::string scheme, scheme_handler handler) {
  // Schemes are kept as a list in order of registration. If a name is added twice, the request
  // loop in `build` uses the first handler it meets.
  m_items->schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}
builder &builder::setup(setup_hook hook) {
  m_items->setup = std::move(hook);
  return *this;
}
builder &builder::invoke_handler(command_handler handler) {
  m_items->handler = std::move(handler);
  return *this;
}
builder &builder::page_script(std::string script) {
  m_items->extra_script = std::move(script);
  return *this;
}
builder &builder::console_to_stdout(bool on) {
  m_items->console_to_stdout = on;
  return *this;
}
bool builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  // `emplace` keeps an existing value, so there is one object per type. False means that the type
  // was already taken and the new value was not stored.
  return m_items->managed.emplace(type, std::move(value)).second;
}
void builder::fatal_duplicate_state(const char *type) {
  std::fprintf(stderr, "state for type '%s' is already being managed\n", type);
  std::abort();
}

std::expected<std::unique_ptr<app>, std::string> builder::build(context ctx) {
  auto impl = std::make_unique<app::impl>();
  impl->ctx = std::move(ctx);
  // Moves the collected settings out, so a builder can be used for a single `build`.
  impl->items = std::move(*m_items);
  if (impl->items.logger) set_log_hook(*impl->items.logger);
  impl->managed = std::move(impl->items.managed);
  impl->os_info = machine_os_info();
  // Ownership passes to the app at the end, but the object stays at the same heap address, so the
  // closures below may capture this pointer. They use `self`, which the app's constructor sets;
  // their work runs from the main loop, after construction.
  auto *raw = impl.get();

  if (impl->items.deep_link) {
    const auto &plugins = impl->ctx.plugins;
    // Without a "deep-link" section the scheme list stays empty. A section that is there but lacks
    // the path desktop.schemes, or holds something other than strings, throws and fails the build.
    if (plugins.contains("deep-link")) {
      try {
        impl->link_schemes =
            plugins.at("deep-link").at("desktop").at("schemes").get<std::vector<std::string>>();
      } catch (const json::exception &e) {
        return std::unexpected(fmt::format("deep-link settings: {}", e.what()));
      }
    }
  }

  if (impl->items.on_second) {
    // Keyed by the identifier, per user: the folder is the user's own runtime folder.
    const fs::path dir = env_dir("XDG_RUNTIME_DIR", ".cache") / impl->ctx.identifier;
    // Taking an error code keeps a deleted working directory from throwing. The path handed over
    // is then empty.
    std::error_code ec;
    const handover mine{.args = impl->items.args, .cwd = fs::current_path(ec).string()};
    shell::single_instance::outcome outcome{};
    auto instance = shell::single_instance::acquire(
        dir, impl->ctx.identifier + "-sic", mine,
        // The listener's thread holds the poster, never the app: it may outlive both.
        [raw, poster = impl->poster](handover received) {
          poster->post([raw, received = std::move(received)]() mutable {
            (*raw->items.on_second)(*raw->self, std::move(received.args), std::move(received.cwd));
          });
        },
        outcome);
    if (!instance) return std::unexpected(fmt::format("single instance: {}", instance.error()));
    // The running instance now has this launch's arguments and working directory, so this process
    // ends with success. It happens before the loopback route starts or any window exists.
    if (outcome == shell::single_instance::outcome::handed_over) std::exit(0);
    impl->instance = std::move(*instance);
  }

  if (impl->items.deep_link) {
    if (auto link = deep_link_from_args(impl->items.args, impl->link_schemes))
      impl->current_link = std::move(*link);
  }
  impl->install_builtin_commands();

  if (!impl->items.schemes.empty()) {
    // The route's thread holds the poster, never the app.
    auto poster = impl->poster;
    // The route receives requests on its own thread and posts them, so scheme handlers run on the
    // main thread like commands do. The reply object travels along and may be answered later.
    auto route = loopback_route::start([raw, poster](std::string scheme, scheme_request request,
                                                     scheme_responder reply) {
      poster->post([raw, scheme = std::move(scheme), request = std::move(request), reply = std::move(reply)] {
        for (auto &[name, handler] : raw->items.schemes) {
          if (name == scheme) {
            handler(*raw->self, request, reply);
            return;
          }
        }
        // Reached when no registered handler has this scheme's name, so the request still gets an
        // answer.
        reply.respond(scheme_response{.status = 404, .headers = {}, .body = {}});
      });
    });
    if (!route) return std::unexpected(route.error());
    impl->route = std::move(*route);
  }

  auto result = std::make_unique<app>(std::move(impl));
  return result;
}

// ---- app ------------------------------------------------------------------------------------

app::app(std::unique_ptr<impl> p) : m_impl(std::move(p)) {
  // Commands, hooks and handlers get the app through this pointer. The app must therefore stay at
  // the address it was built at.
  m_impl->self = this;
}

app::~app() {
  // First nothing more reaches the main loop, then the threads that post are joined, and
  // only then is the rest torn down.
  m_impl->poster->close();
  m_impl->instance.reset();
  m_impl->route.reset();
  // Destroying the windows would otherwise call `on_window_destroy`, which erases from the map
  // that is being cleared and sends events to windows that are on their way out.
  for (auto &[label, rec] : m_impl->windows) {
    g_signal_handlers_disconnect_matched(rec->window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_window_destroy), nullptr);
  }
  m_impl->windows.clear();
}

const context &app::ctx() const {
  return m_impl->ctx;
}
const std::vector<std::string> &app::args() const {
  return m_impl->items.args;
}

void app::post(std::function<void()> work) {
  m_impl->poster->post(std::move(work));
}

void app::exit(int code) {
  // Posted, so it can be called from any thread or from inside a signal handler. The `running`
  // flag makes the first request quit the loop; a later one that still runs just replaces the exit
  // code.
  auto *self_impl = m_impl.get();
  post([self_impl, code] {
    self_impl->exit_code = code;
    if (self_impl->running) {
      self_impl->running = false;
      gtk_main_quit();
    }
  });
}

bool app::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  const std::lock_guard lock(m_impl->managed_mutex);
  // Locked, unlike the builder's version, because state can be added and read from several threads
  // once the app exists. An existing value of the type is kept.
  return m_impl->managed.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> app::state_erased(std::type_index type) const {
  // Returns a shared reference, so the object stays alive for the caller after the lock is
  // released. Null means nothing of that type is managed.
  const std::lock_guard lock(m_impl->managed_mutex);
  const auto it = m_impl->managed.find(type);
  return it == m_impl->managed.end() ? nullptr : it->second;
}

// Sets up the web context, opens the configured windows, runs the setup hook and then blocks in
// the GTK loop until `exit`. It returns the exit code, or 1 if no display can be opened. The
// context must be complete before the first window, since that window starts loading at once.
int app::run() {
  auto &me = *m_impl;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }

  // One context for every window: its data and cache live under the identifier's folders.
  const fs::path data = env_dir("XDG_DATA_HOME", ".local/share") / me.ctx.identifier / "webview";
  const fs::path cache = env_dir("XDG_CACHE_HOME", ".cache") / me.ctx.identifier / "webview";
  g_object_ptr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  me.web_context = webkit_web_context_new_with_website_data_manager(manager.get());
  apply_network_overrides(manager.get(), me.web_context, me.items.network);
  webkit_web_context_set_cache_model(me.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(me.web_context, "app", on_app_scheme, &me, nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(me.web_context);
  // Both registrations must come before pages load. The first makes the app's origin count as
  // secure, which some web features demand; the second lets requests to the scheme take part in
  // cross-origin checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  // The web process extension keeps the command bridge to the top frames; without it any
  // frame inside a page could send commands, so the bridge then accepts none.
  if (const fs::path dir = find_webext_dir(); dir.empty()) {
    log(log_level::error, log_target,
        "web process extension not found: commands and app protocols are unavailable");
  } else {
    webkit_web_context_set_web_extensions_directory(me.web_context, dir.c_str());
    GVariantBuilder schemes;
    g_variant_builder_init(&schemes, G_VARIANT_TYPE("as"));
    for (const auto &[name, handler] : me.items.schemes) g_variant_builder_add(&schemes, "s", name.c_str());
    // Port and secret are empty strings when no asynchronous scheme was registered, since there is
    // no route then. The extension still gets the same tuple shape. `g_variant_new` consumes the
    // builder, so it needs no clearing.
    const std::string port = me.route ? std::to_string(me.route->port()) : std::string();
    const std::string secret = me.route ? me.route->secret() : std::string();
    webkit_web_context_set_web_extensions_initialization_user_data(
        me.web_context, g_variant_new("(ssas)", port.c_str(), secret.c_str(), &schemes));
    // Set only on this branch. `on_script_message` rejects every command while it is false.
    me.frames_fenced = true;
  }

  // Where the policy admits "http://<scheme>.localhost", it admits the mapped loopback origin
  // too: the media engine asks for follow-up ranges at the address it was answered from.
  me.served_ctx = me.ctx;
  if (me.route) {
    const std::string mapped = fmt::format("http://127.0.0.1:{}", me.route->port());
    for (auto &[directive, sources] : me.served_ctx.csp) {
      bool admits = false;
      for (const auto &[name, handler] : me.items.schemes)
        for (const auto &source : sources)
          if (source == fmt::format("http://{}.localhost", name)) admits = true;
      if (admits) sources.push_back(mapped);
    }
  }

  // Set before the windows and the setup hook, so an `exit` they request is carried out when the
  // loop starts and takes the queued work.
  me.running = true;
  // A request to terminate ends the program the way closing its last window does: the loop
  // quits, `run` answers, and the caller's normal exit path finishes what is queued.
  const auto on_terminate = [](gpointer me_data) -> gboolean {
    static_cast<app::impl *>(me_data)->self->exit(0);
    // Keeps the source installed, so a second signal is handled the same way and doesn't kill the
    // process by its default action. GLib calls this from the main loop, not from the signal
    // context, so ordinary code may run here.
    return G_SOURCE_CONTINUE;
  };
  me.signal_sources[0] = g_unix_signal_add(SIGTERM, on_terminate, &me);
  me.signal_sources[1] = g_unix_signal_add(SIGINT, on_terminate, &me);
  for (const auto &config : me.ctx.windows) {
    if (!config.create) continue;
    // A window that fails is logged and skipped; the others are still created.
    if (auto made = create_window(config); !made)
      log(log_level::error, log_target, fmt::format("window {} not created: {}", config.label, made.error()));
  }
  if (me.items.setup) {
    // A setup hook that throws is logged; the windows it did not reach stay as they are.
    try {
      (*me.items.setup)(*this);
    } catch (const std::exception &e) {
      log(log_level::error, log_target, fmt::format("setup failed: {}", e.what()));
    } catch (...) {
      log(log_level::error, log_target, "setup failed");
    }
  }
  if (me.running) gtk_main();
  me.running = false;
  // With the last source of a signal gone, GLib gives the signal its default action back.
  for (auto &source : me.signal_sources)
    if (source != 0) g_source_remove(std::exchange(source, 0U));
  // Closed before returning, so work posted by other threads from here on is dropped and not left
  // waiting for a loop that has ended.
  me.poster->close();
  return me.exit_code;
}

bool app::has_window(std::string_view label) const {
  return m_impl->find(label) != nullptr;
}

std::expected<void, std::string> app::create_window(const window_config &config) {
  auto &me = *m_impl;
  // The web context exists only once `run` has created it, so windows can't be made earlier. GTK
  // also requires the call to come from the main thread.
  if (me.web_context == nullptr) return std::unexpected("the event loop is not running");
  if (me.find(config.label) != nullptr)
    return std::unexpected(fmt::format("a window labelled {} exists", config.label));

  auto rec = std::make_unique<webview_record>();
  rec->label = config.label;
  rec->config = config;
  rec->always_on_top = config.always_on_top;
  // Shared by the handlers of the content manager, the view and the window below. Only the
  // "destroy" connection owns it and deletes it.
  auto *ctx = new message_context{&me, config.label};

  rec->content = webkit_user_content_manager_new();
  const std::string script = page_script(config.label, me.os_info);
  // Injected at document start, so it is in place before the page's own scripts run, and in the
  // top frame only. The extra script further down waits for the end of the document, when the
  // parsed elements exist.
  WebKitUserScript *user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(rec->content, user_script);
  webkit_user_script_unref(user_script);
  if (!me.items.extra_script.empty()) {
    WebKitUserScript *extra =
        webkit_user_script_new(me.items.extra_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(rec->content, extra);
    webkit_user_script_unref(extra);
  }
  // Connected before the name is registered, so no message can arrive while nobody listens.
  g_signal_connect(rec->content, "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message),
                   ctx);
  webkit_user_content_manager_register_script_message_handler_with_reply(rec->content, "ipc", nullptr);

  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, std::getenv("SHELL_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The setting is the inverse of the question: a window that allows autoplay doesn't require a
  // gesture.
  webkit_settings_set_media_playback_requires_user_gesture(settings, !autoplay_allowed(config));
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, me.items.console_to_stdout);

  // The context and the content manager can only be given at construction, which is why the view
  // is made with `g_object_new` and its properties instead of being configured afterwards.
  rec->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", me.web_context,
                                   "user-content-manager", rec->content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(rec->content);  // the view holds it
  if (config.background) {
    // Channels go from 0..255 to the 0..1 range GDK expects: 51 becomes 0.2 and 255 becomes 1.0.
    const GdkRGBA color{config.background->r / 255.0, config.background->g / 255.0,
                        config.background->b / 255.0, config.background->a / 255.0};
    webkit_web_view_set_background_color(rec->view, &color);
  }
  g_signal_connect(rec->view, "decide-policy", G_CALLBACK(on_decide_policy), &me);
  g_signal_connect(rec->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(rec->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(rec->view, "load-changed", G_CALLBACK(on_load_changed), ctx);
  me.watch_web_process(*rec);
  if (!config.drag_drop) gtk_drag_dest_unset(GTK_WIDGET(rec->view));

  rec->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(rec->window, config.title.c_str());
  gtk_window_set_decorated(rec->window, config.decorations);
  gtk_window_set_resizable(rec->window, config.resizable);
  gtk_window_set_keep_above(rec->window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(rec->window, config.skip_taskbar);
  gtk_window_set_accept_focus(rec->window, config.focus);
  gtk_window_set_role(rec->window, config.label.c_str());

  // The context's numbers may come from a page (the mini window's place and height).
  int width = window_extent(config.width).value_or(800), height = window_extent(config.height).value_or(600);
  GdkRectangle area{0, 0, 0, 0};
  // Some displays, Wayland ones among them, report no primary monitor, so the first one is the
  // fallback. With neither, the area keeps width 0 and the overflow limit below is skipped.
  if (GdkMonitor *monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
      monitor != nullptr || (monitor = gdk_display_get_monitor(gdk_display_get_default(), 0)) != nullptr)
    gdk_monitor_get_workarea(monitor, &area);
  // Each side is limited on its own: 1000 by 900 on a work area of 1366 by 768 becomes 1000 by
  // 768.
  if (config.prevent_overflow && area.width > 0) {
    width = std::min(width, area.width);
    height = std::min(height, area.height);
  }
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry hints{};
    int mask = 0;
    // GTK takes the two minimum sides together, so setting one obliges us to fill the other. A
    // side that is missing or unusable gets a harmless value: a tiny minimum here,
    // `max_window_extent` for a maximum below.
    if (config.min_width || config.min_height) {
      hints.min_width = window_extent(config.min_width.value_or(0)).value_or(1);
      hints.min_height = window_extent(config.min_height.value_or(0)).value_or(1);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      hints.max_width =
          window_extent(config.max_width.value_or(max_window_extent)).value_or(max_window_extent);
      hints.max_height =
          window_extent(config.max_height.value_or(max_window_extent)).value_or(max_window_extent);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(rec->window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  // GTK ignores the default size of a window that can't be resized and shrinks it to its content.
  // The size is therefore requested on the view, and the window follows.
  if (config.resizable) {
    gtk_window_set_default_size(rec->window, width, height);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(rec->view), width, height);
  }
  // Centring takes precedence over a position. A position needs both coordinates, and both must
  // pass `window_coordinate`; otherwise the window manager chooses the place.
  if (config.center) {
    gtk_window_set_position(rec->window, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    const auto x = window_coordinate(*config.x), y = window_coordinate(*config.y);
    if (x && y) gtk_window_move(rec->window, *x, *y);
  }
  if (config.background) {
    const GdkRGBA color{config.background->r / 255.0, config.background->g / 255.0,
                        config.background->b / 255.0, config.background->a / 255.0};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_override_background_color(GTK_WIDGET(rec->window), GTK_STATE_FLAG_NORMAL, &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  gtk_container_add(GTK_CONTAINER(rec->window), GTK_WIDGET(rec->view));
  // Showing a window does not show its children, so the view is made visible now. From then on,
  // showing or hiding the window is enough.
  gtk_widget_show(GTK_WIDGET(rec->view));
  g_signal_connect(rec->window, "delete-event", G_CALLBACK(on_delete_event), ctx);
  g_signal_connect(rec->window, "configure-event", G_CALLBACK(on_configure), ctx);
  g_signal_connect_data(
      rec->window, "destroy", G_CALLBACK(on_window_destroy), ctx,
      [](gpointer data, GClosure *) { delete static_cast<message_context *>(data); },
      static_cast<GConnectFlags>(0));
  if (config.maximized) gtk_window_maximize(rec->window);
  if (config.fullscreen) gtk_window_fullscreen(rec->window);

  const std::string url = me.page_origin + "/" + config.url;
  webkit_web_view_load_uri(rec->view, url.c_str());
  // Kept aside because `rec` is moved into the map on the next line. The record goes in before the
  // window is shown, so handlers that fire on showing already find it by label.
  auto *window = rec->window;
  me.windows.emplace(config.label, std::move(rec));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window));
  return {};
}

std::expected<void, std::string> app::show_window(std::string_view label) {
  auto *rec = m_impl->find(label);
  if (rec == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
  gtk_widget_show(GTK_WIDGET(rec->window));
  return {};
}

std::expected<void, std::string> app::hide_window(std::string_view label) {
  auto *rec = m_impl->find(label);
  if (rec == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
  m_impl->hide_or_minimise(*rec);
  return {};
}

std::expected<void, std::string> app::unminimize_window(std::string_view label) {
  auto *rec = m_impl->find(label);
  if (rec == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
  gtk_window_deiconify(rec->window);
  return {};
}

std::expected<void, std::string> app::focus_window(std::string_view label) {
  auto *rec = m_impl->find(label);
  if (rec == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
  // Presenting also shows a hidden window and restores a minimised one before raising it. Whether
  // it really gets the focus is up to the window manager.
  gtk_window_present(rec->window);
  return {};
}

std::optional<window_state> app::window_state_of(std::string_view label) const {
  auto *rec = m_impl->find(label);
  if (rec == nullptr) return std::nullopt;
  window_state out;
  out.visible = gtk_widget_get_visible(GTK_WIDGET(rec->window));
  // The GDK window exists only once the widget is realised. A window that was never shown
  // therefore leaves `minimized` at its default.
  if (GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(rec->window))) {
    const auto flags = gdk_window_get_state(gdk);
    out.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  out.maximized = gtk_window_is_maximized(rec->window);
  out.focused = gtk_window_is_active(rec->window);
  return out;
}

std::expected<std::vector<monitor_info>, std::string> app::monitors() const {
  GdkDisplay *display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(std::string("there is no display"));
  std::vector<monitor_info> out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor *monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);  // in the display's logical pixels
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // Converts logical to physical pixels: a 1920 by 1080 area at scale 2 is reported as 3840 by
    // 2160. Negative sizes become 0 first, as the cast to unsigned would turn them into huge
    // numbers.
    out.push_back(monitor_info{.x = area.x * scale,
                               .y = area.y * scale,
                               .width = static_cast<std::uint32_t>(std::max(0, area.width) * scale),
                               .height = static_cast<std::uint32_t>(std::max(0, area.height) * scale),
                               .scale = static_cast<double>(scale)});
  }
  return out;
}

// Writes the visible part of a page to a PNG file and reports through `done`. An unknown label
// reports at once, inside this call; otherwise `done` runs later from the main loop, so a caller
// must cope with both.
void app::snapshot_window(std::string_view label, std::string png,
                          std::function<void(std::expected<void, std::string>)> done) {
  auto *rec = m_impl->find(label);
  if (rec == nullptr) {
    done(std::unexpected(fmt::format("no window labelled {}", label)));
    return;
  }
  struct pending {
    std::string png;
    std::function<void(std::expected<void, std::string>)> done;
  };
  webkit_web_view_get_snapshot(
      rec->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject *source, GAsyncResult *result, gpointer data) {
        // Takes ownership of the box made below, so it is freed on each way out of the callback.
        const std::unique_ptr<pending> request(static_cast<pending *>(data));
        GError *raw_error = nullptr;
        cairo_surface_t *surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
        const gtk::g_error_ptr error(raw_error);
        if (surface == nullptr) {
          request->done(
              std::unexpected(error ? std::string(error->message) : std::string("snapshot failed")));
          return;
        }
        const cairo_status_t written = cairo_surface_write_to_png(surface, request->png.c_str());
        // Released before the status is looked at, so the surface is freed whether or not the
        // write succeeded.
        cairo_surface_destroy(surface);
        if (written != CAIRO_STATUS_SUCCESS) {
          request->done(std::unexpected(std::string(cairo_status_to_string(written))));
          return;
        }
        request->done({});
      },
      new pending{std::move(png), std::move(done)});
}

void app::emit(std::string event, json payload) {
  // The raw pointer is sound because the destructor closes the poster first, and work still queued
  // after that is dropped unrun. The event reaches pages in a later turn of the loop, not during
  // this call.
  auto *self_impl = m_impl.get();
  post([self_impl, event = std::move(event), payload = std::move(payload)] {
    self_impl->emit_all(event, payload);
  });
}

void app::emit_to(std::string target, std::string event, json payload) {
  auto *self_impl = m_impl.get();
  post([self_impl, target = std::move(target), event = std::move(event), payload = std::move(payload)] {
    self_impl->emit_to(target, event, payload);
  });
}

std::optional<std::vector<std::string>> app::current_deep_link() const {
  // The lock pairs with `handle_deep_link_args`, which may replace the link from another thread.
  // The result has one element at most, since only the latest link is kept.
  const std::lock_guard lock(m_impl->link_mutex);
  if (!m_impl->current_link) return std::nullopt;
  return std::vector<std::string>{*m_impl->current_link};
}

void app::handle_deep_link_args(const std::vector<std::string> &args) {
  auto link = deep_link_from_args(args, m_impl->link_schemes);
  if (!link) return;
  {
    // The link is stored before the event goes out, so a page that asks for the current link on
    // hearing of it gets the new one. The lock covers the store alone and is free again when
    // `emit` runs.
    const std::lock_guard lock(m_impl->link_mutex);
    m_impl->current_link = *link;
  }
  emit("deep-link://new-url", json::array({*link}));
}

void app::restart() {
  auto &me = *m_impl;
  // The instance must be given up first. The program started below would otherwise find it taken,
  // hand its arguments over and exit.
  if (me.instance) me.instance->release();
  std::vector<char *> argv;
  // The pointers refer to the strings in `items.args`, which must stay unchanged until the exec.
  // `execv` needs the null at the end to know where the list stops.
  for (auto &arg : me.items.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string exe = me.restart_program.empty() ? exe_path() : me.restart_program;
  ::execv(exe.c_str(), argv.data());
  // Reached only when the exec failed, as success replaces the process image. The app then goes on
  // running, but without its single-instance hold.
  log(log_level::error, log_target, fmt::format("restart failed: {}", std::strerror(errno)));
}

}  // namespace shell
