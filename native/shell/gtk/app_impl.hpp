#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/single_instance.hpp"

namespace shell {

// Runs callables on the main loop for as long as the app lives; afterwards they are dropped,
// so late answers from worker threads cannot reach a destroyed app. The check is made again
// when a callable's turn comes: one queued before `close` may only run in a later loop of
// another app (tests run several in one process), and must not touch this one by then.
// Held by shared_ptr: threads that outlive the app keep a valid, closed poster.
class main_poster : public std::enable_shared_from_this<main_poster> {
public:
  // Any thread.
  void post(std::function<void()> work);
  // Main thread: every later post, and every queued one whose turn comes later, is dropped.
  void close();

private:
  std::mutex m_mutex;
  std::atomic<bool> m_open = true;
};

struct builder_items {
  std::vector<std::string> args;
  std::optional<second_instance_handler> on_second;
  bool deep_link = false, opener = false, os_info = false, process = false;
  std::optional<log_hook> logger;
  std::map<std::string, plugin_command, std::less<>> commands;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
  std::vector<std::pair<std::string, scheme_handler>> schemes;
  std::optional<setup_hook> setup;
  std::vector<page_reset_hook> page_resets;
  std::optional<command_handler> handler;
  std::string extra_script;
  bool console_to_stdout = false;
  network_overrides network;
};

// Puts the overrides on the web views' data manager and context (network.cpp). Main thread,
// before the first web view.
void apply_network_overrides(WebKitWebsiteDataManager *manager, WebKitWebContext *context,
                             const network_overrides &overrides);

class loopback_route;

struct webview_record {
  std::string label;
  GtkWindow *window = nullptr;
  WebKitWebView *view = nullptr;
  WebKitUserContentManager *content = nullptr;
  window_config config;
  bool always_on_top = false;
  bool closing = false;
  int last_width = 0, last_height = 0, last_x = 0, last_y = 0;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;  // event → ids
};

struct app::impl {
  app *self = nullptr;
  context ctx;
  context served_ctx;  // ctx with the loopback origin in its policy, as pages are served
  builder_items items;
  std::shared_ptr<main_poster> poster = std::make_shared<main_poster>();

  mutable std::mutex managed_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;

  mutable std::mutex link_mutex;
  std::optional<std::string> current_link;
  std::vector<std::string> link_schemes;

  WebKitWebContext *web_context = nullptr;
  std::map<std::string, std::unique_ptr<webview_record>, std::less<>> windows;
  std::set<std::string, std::less<>> minimise_on_hide;  // labels whose hiding minimises
  std::atomic<std::uint64_t> next_listener = 1;
  std::string page_origin = "app://localhost";
  nlohmann::json os_info;
  int exit_code = 0;
  bool running = false;
  unsigned signal_sources[2] = {0, 0};  // SIGTERM and SIGINT while the loop runs
  resource_table resources;
  std::string restart_program;  // empty: this process's own program
  bool frames_fenced = false;   // the web process extension keeps commands to top frames

  // The two owners of threads, last so that they are destroyed first: their threads are
  // joined before anything they post to goes away (`~app` also stops them explicitly).
  std::unique_ptr<single_instance> instance;
  std::unique_ptr<loopback_route> route;

  webview_record *find(std::string_view label);
  void dispatch(webview_record &rec, const std::string &text, responder reply);
  void run_command(webview_record &rec, bridge_message message, responder reply);
  void run_plugin(const std::string &name, invocation &inv);
  void deliver(webview_record &rec, std::string_view event, const nlohmann::json &payload);
  void emit_all(const std::string &event, const nlohmann::json &payload);
  void emit_to(const std::string &target, const std::string &event, const nlohmann::json &payload);
  void install_builtin_commands();
  void window_destroyed(webview_record *rec);
  void page_reset(const std::string &label);
  // Loads a page again when its web process ends under it (page_hooks.cpp).
  void watch_web_process(webview_record &rec);
  // Hides the window, or minimises it when its label is in `minimise_on_hide`.
  void hide_or_minimise(webview_record &rec);
  [[nodiscard]] std::expected<void, std::string> request_close(webview_record &rec);
};

// Thread-hop helper for window functions callable from any thread.
void post_to_main(app::impl &impl, std::function<void()> work);

}  // namespace shell
