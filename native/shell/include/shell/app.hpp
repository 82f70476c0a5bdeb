#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/context.hpp"
#include "shell/log.hpp"
#include "shell/network_overrides.hpp"
#include "shell/resources.hpp"

namespace shell {

class app;

// The answer channel of one command call. Copyable; any thread; the first answer is
// delivered to the page, later ones are dropped. An invocation whose every copy is
// destroyed unanswered rejects with "command was dropped unanswered".
class responder {
public:
  struct state;
  responder() = default;
  explicit responder(std::shared_ptr<state> s) : m_state(std::move(s)) {}
  // A responder that hands the answer to `deliver` (ok, value), on the answering thread.
  [[nodiscard]] static responder to(std::function<void(bool ok, nlohmann::json value)> deliver);
  void resolve(nlohmann::json value) const;
  void reject(nlohmann::json value) const;

private:
  std::shared_ptr<state> m_state;
};

// One call of a page: a command name and one JSON object of arguments.
struct invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view (the window's label on this machine)
  responder reply;
};

// The product's command handler: answers `true` when it owns the name (and then answers
// through the responder, now or later), `false` to have the shell reject the call with
// "Command <name> not found". Called on the main thread.
using command_handler = std::function<bool(app &, invocation &)>;

// A plugin command ("plugin:<plugin>|<command>") the shell or a plugin implements. Called on
// the main thread after the permission check; `scope` is the grant's URL scope or null.
using plugin_command = std::function<void(app &, invocation &, const url_scope *scope)>;

struct scheme_request {
  std::string uri;
  std::string path;  // the URL's path, "/" when empty, not percent-decoded
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string window;  // label of the requesting window
};

struct scheme_response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Accepts exactly one response; any thread, any later time. Copies share the one answer.
class scheme_responder {
public:
  struct state;
  scheme_responder() = default;
  explicit scheme_responder(std::shared_ptr<state> s) : m_state(std::move(s)) {}
  void respond(scheme_response response) const;

private:
  std::shared_ptr<state> m_state;
};

// An asynchronous protocol: called on the main thread for every request; must return at
// once and answer through the responder.
using scheme_handler = std::function<void(app &, scheme_request, scheme_responder)>;

// Called in the running instance, on the main thread, with what a second start handed over.
using second_instance_handler = std::function<void(app &, std::vector<std::string> args, std::string cwd)>;

using setup_hook = std::function<void(app &)>;

// Called on the main thread when a window's page is replaced (a navigation or a reload) and
// when the window is destroyed: whatever that page had open belongs to no one any more.
using page_reset_hook = std::function<void(app &, std::string_view window)>;

// Window state as the pages and the product query it.
struct window_state {
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
};

// One monitor as the display reports it: position and size in physical pixels, and the
// factor by which logical pixels are scaled on it.
struct monitor_info {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale = 1;
};

struct builder_items;

// Collects what the shell is built from, in registration order. Main thread.
class builder {
public:
  builder();
  ~builder();
  builder(const builder &) = delete;
  builder &operator=(const builder &) = delete;

  // The process's argument list, program path first.
  builder &args(std::vector<std::string> args);
  // One running instance per user, keyed by the identifier followed by "-sic".
  builder &single_instance(second_instance_handler on_second);
  // Deep links of the context's `deep-link` → `desktop` → `schemes`.
  builder &deep_link();
  builder &opener();
  builder &os_info();
  builder &process();
  // The logging plugin: from build on, the shell's and the product's log lines go to `hook`
  // (until then, and without it, to standard error).
  builder &logger(log_hook hook);
  // A plugin command implemented outside the shell (the HTTP client for pages, the updater).
  builder &command(std::string full_name, plugin_command body);
  // Managed state by type. A second registration of one type stops the process: it is a
  // programming error.
  template <class T>
  builder &manage(std::shared_ptr<T> value) {
    if (!manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value))))
      fatal_duplicate_state(typeid(T).name());
    return *this;
  }
  builder &async_scheme(std::string scheme, scheme_handler handler);
  builder &setup(setup_hook hook);
  // Adds one more hook; each runs for every reset.
  builder &on_page_reset(page_reset_hook hook);
  builder &invoke_handler(command_handler handler);
  // A script run in every page's top frame once its document is parsed (test builds drive
  // pages with it), and whether the pages' console lines go to standard output.
  builder &page_script(std::string script);
  builder &console_to_stdout(bool on);
  // The web views' proxy and trusted certificates; a setting that cannot be applied is
  // logged and left out when the event loop starts.
  builder &network(network_overrides overrides);

  // Builds the shell from the context: nothing visible yet. A second start of the program
  // hands its arguments to the running instance and ends the process with 0 here.
  [[nodiscard]] std::expected<std::unique_ptr<app>, std::string> build(context ctx);

private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> value);
  [[noreturn]] static void fatal_duplicate_state(const char *type);
  std::unique_ptr<builder_items> m_items;
};

class app {
public:
  struct impl;
  explicit app(std::unique_ptr<impl> p);
  ~app();
  app(const app &) = delete;
  app &operator=(const app &) = delete;

  // Main thread: creates the windows the context marks `create`, calls the setup hook and
  // runs the event loop until `exit`. Answers the exit code.
  int run();

  // Any thread: runs `work` on the main thread soon.
  void post(std::function<void()> work);
  // Any thread: runs `work` on the main thread once `delay` has passed; dropped when the
  // app's loop has ended by then.
  void post_after(std::chrono::milliseconds delay, std::function<void()> work);
  // Any thread: ends the event loop; `run` answers `code`.
  void exit(int code);
  // Main thread: replaces the process with a fresh start of the program (same arguments).
  void restart();
  // Main thread: makes `restart` start `program` instead of this process's own program
  // (the updater names the version it installed).
  void set_restart_program(std::string program);

  [[nodiscard]] const context &ctx() const;
  [[nodiscard]] const std::vector<std::string> &args() const;

  // Managed state by type. Any thread. `manage` answers whether the value was new.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }

  // Windows; main thread. Errors are texts for the log or the page.
  [[nodiscard]] bool has_window(std::string_view label) const;
  [[nodiscard]] std::expected<void, std::string> create_window(const window_config &config);
  std::expected<void, std::string> show_window(std::string_view label);
  std::expected<void, std::string> hide_window(std::string_view label);
  std::expected<void, std::string> unminimize_window(std::string_view label);
  std::expected<void, std::string> focus_window(std::string_view label);
  [[nodiscard]] std::optional<window_state> window_state_of(std::string_view label) const;
  // Main thread: the windowing system's handle of the window: its X11 window id under X11,
  // elsewhere an opaque value that no other live window shares. A window not yet shown is
  // realised for it. A text when there is no such window or it has no handle.
  [[nodiscard]] std::expected<std::uint64_t, std::string> native_window(std::string_view label);
  // Main thread: from now on hiding the window (the page's `hide`, `hide_window`) minimises
  // it instead, for a window that the user would have no way back to once hidden.
  void minimise_instead_of_hiding(std::string_view label);
  // Main thread: every monitor of the display; a text when there is no display.
  [[nodiscard]] std::expected<std::vector<monitor_info>, std::string> monitors() const;
  // Main thread: renders what the window's page shows into a PNG file at `png`, then calls
  // `done` on the main thread with the outcome (a text on failure). For tests and tools.
  void snapshot_window(std::string_view label, std::string png,
                       std::function<void(std::expected<void, std::string>)> done);

  // Events; any thread. `emit` reaches every page that listens to `event`, `emit_to` the
  // listening pages of the window labelled `target`.
  void emit(std::string event, nlohmann::json payload);
  void emit_to(std::string target, std::string event, nlohmann::json payload);

  // The deep-link component: the current link (a one-element list) or none. Any thread.
  [[nodiscard]] std::optional<std::vector<std::string>> current_deep_link() const;
  // Applies the argument rule to a handed-over list; sends `deep-link://new-url` on a match.
  void handle_deep_link_args(const std::vector<std::string> &args);

  // The objects pages hold by id (`plugin:resources|close` releases them). Any thread.
  [[nodiscard]] resource_table &resources();

  [[nodiscard]] impl &internals() { return *m_impl; }

private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> value);
  [[nodiscard]] std::shared_ptr<void> state_erased(std::type_index type) const;
  std::unique_ptr<impl> m_impl;
};

}  // namespace shell
