#include "lib.hpp"

#include <pthread.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "autostart.hpp"
#include "clipboard.hpp"
#include "commands.hpp"
#include "config/context.hpp"
#include "demo_network.hpp"
#include "logging.hpp"
#include "media_controls.hpp"
#include "mini_window.hpp"
#include "offline/offline_commands.hpp"
#include "offline/protocol.hpp"
#include "offline/store.hpp"
#include "platform/installer.hpp"
#include "platform/known_folders.hpp"
#include "runtime.hpp"
#include "shell/http_client.hpp"
#include "shell/log.hpp"
#include "shell/updater.hpp"
#include "store_commands.hpp"
#include "taskbar.hpp"
#include "toasts.hpp"
#include "tray.hpp"
#include "webview_check.hpp"
#include "window_helpers.hpp"

#ifdef APP_TEST_HOOKS
#include <fstream>
#include <sstream>
#endif

namespace app {

namespace {

constexpr int fatal_exit = 101;
constexpr std::size_t context_stack = 8 * 1024 * 1024;

struct context_thread_result {
  std::optional<shell::context> context;
  std::string panic;
};

void *context_thread_entry(void *out) {
  auto *result = static_cast<context_thread_result *>(out);
  try {
    result->context = context_thread_main();
  } catch (const std::exception &e) {
    result->panic = e.what();
  } catch (...) {
    result->panic = "unknown failure";
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
int build_context(shell::context &out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack);
  context_thread_result result;
  pthread_t thread{};
  const int rc = pthread_create(&thread, &attr, context_thread_entry, &result);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(rc),
                 rc);
    return fatal_exit;
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!result.context) {
    std::fprintf(stderr, "the generated context panicked during its creation: %s\n", result.panic.c_str());
    return fatal_exit;
  }
  out = std::move(*result.context);
  return 0;
}

void install_command_bodies(command_table &table) {
  store_commands &stores = system_store_commands();
  const auto body = [&stores](command_result (store_commands::*fn)(const nlohmann::json &)) {
    return plain([&stores, fn](const nlohmann::json &args) { return (stores.*fn)(args); });
  };
  const auto ordered = [&stores](command_job (store_commands::*fn)(const nlohmann::json &)) {
    return begin_body([&stores, fn](const command_call &call) { return (stores.*fn)(call.args); });
  };
  table.set(command::device_id, body(&store_commands::device_id));
  table.set(command::device_id_forget, body(&store_commands::device_id_forget));
  table.set(command::device_hardware, body(&store_commands::device_hardware));
  table.set(command::dev_access_token, body(&store_commands::dev_access_token));
  table.set(command::tokens_get, body(&store_commands::tokens_get));
  table.set(command::state_load, body(&store_commands::state_load));
  // Writes take their ticket when the call arrives, so the one the page issued last wins.
  table.set(command::tokens_set, ordered(&store_commands::begin_tokens_set));
  table.set(command::tokens_clear, ordered(&store_commands::begin_tokens_clear));
  table.set(command::state_save, ordered(&store_commands::begin_state_save));
  table.set(command::autostart_set, sync_body(autostart::autostart_set));
  table.set(command::clipboard_text, sync_body(clipboard::clipboard_text));
  table.set(command::notify_toast, deferred_body(toasts::notify_toast));
  table.set(command::open_mini_window, async_body(mini_window::open_mini_window));
  table.set(command::show_snap_overlay, sync_body(window_helpers::show_snap_overlay));
  table.set(command::tray_set_playing, sync_body(tray::tray_set_playing));
  table.set(command::media_update, sync_body(media_controls::media_update));
  offline::install_offline_commands(table);
}

logging::level log_level_of(shell::log_level level) {
  switch (level) {
    case shell::log_level::trace:
      return logging::level::trace;
    case shell::log_level::debug:
      return logging::level::debug;
    case shell::log_level::info:
      return logging::level::info;
    case shell::log_level::warn:
      return logging::level::warn;
    case shell::log_level::error:
      return logging::level::error;
  }
  return logging::level::info;
}

// The logging plugin: opens the process's log and routes every log line to it.
shell::log_hook build_log_plugin() {
  logging::init(platform::system_known_folders());
  return [](shell::log_level level, std::string_view target, std::string_view message) {
    logging::log(log_level_of(level), target, message);
  };
}

#ifdef APP_TEST_HOOKS
// Test builds: DZ_TEST_SCRIPT names a script run in every page, and the pages' console goes
// to standard output, so the end-to-end tests drive the real program.
std::string test_script() {
  const char *path = std::getenv("DZ_TEST_SCRIPT");
  if (path == nullptr) return {};
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Test builds: the page asks for a PNG of what its window shows with the command
// `e2e_snapshot` {path}; it answers null once the file is written.
bool test_snapshot(shell::app &app, shell::invocation &inv) {
  if (inv.command != "e2e_snapshot") return false;
  const auto *path = inv.args.contains("path") ? &inv.args.at("path") : nullptr;
  if (path == nullptr || !path->is_string()) {
    inv.reply.reject("e2e_snapshot needs a path");
    return true;
  }
  app.snapshot_window(inv.window, path->get<std::string>(), [reply = inv.reply](auto written) {
    if (written) {
      reply.resolve(nullptr);
    } else {
      reply.reject(written.error());
    }
  });
  return true;
}

// Test builds: DZ_TEST_HTTP_ALLOW adds one URL pattern to the HTTP client's scopes and
// DZ_TEST_HTTP_CA names the roots it trusts, so the end-to-end tests reach a loopback server
// of their own. The scopes of the release context stay as they are.
void widen_http_scopes_for_tests(shell::context &ctx) {
  const char *pattern = std::getenv("DZ_TEST_HTTP_ALLOW");
  if (pattern == nullptr || pattern[0] == '\0') return;
  for (const auto &[name, grants] : ctx.permissions.commands) {
    if (!name.starts_with("plugin:http|")) continue;
    for (const auto &g : grants) {
      if (!g.scope) continue;
      auto &allow = ctx.permissions.scopes[*g.scope].allow;
      if (std::find(allow.begin(), allow.end(), pattern) == allow.end()) allow.emplace_back(pattern);
    }
  }
}

std::string test_http_ca() {
  const char *path = std::getenv("DZ_TEST_HTTP_CA");
  return path != nullptr ? path : "";
}
#endif

// ---- The demo detour ------------------------------------------------------------------------
// The one place where the program's network clients learn where a demo build reaches the demo
// service: its proxy and certificate authority, from DZ_DEMO_PROXY and DZ_DEMO_CA. Outside
// demo builds the detour is empty and every client keeps the system's settings.
const app_config::demo_detour &demo_detour() {
  static const app_config::demo_detour detour = app_config::demo_service_detour();
  return detour;
}

void take_demo_detour(shell::updater_options &options) {
  options.proxy = demo_detour().proxy;
  options.ca_file = demo_detour().ca_file;
}

void take_demo_detour(offline::download_client_options &options) {
  options.proxy = demo_detour().proxy;
  options.test_ca_file = demo_detour().ca_file;
}

void take_demo_detour(shell::http::client_options &options) {
  options.proxy = demo_detour().proxy;
  options.ca_file = demo_detour().ca_file;
}

// The web views go through the proxy too and accept the demo service's certificate for the
// demo host names only.
shell::network_overrides demo_web_view_network() {
  const auto &detour = demo_detour();
  if (detour.proxy.empty() && detour.ca_file.empty()) return {};
  std::string problem;
  auto overrides = demo_network::web_view_overrides(detour, problem);
  if (!detour.proxy.empty())
    shell::log(shell::log_level::info, "app_lib", fmt::format("demo build: network through {}", detour.proxy));
  if (!problem.empty())
    shell::log(shell::log_level::error, "app_lib",
               fmt::format("demo build: the web views trust no demo certificate: {}", problem));
  return overrides;
}
// ---------------------------------------------------------------------------------------------

// The updater's folders and installer: downloaded packages wait in "updates", installed
// versions live in "install", both in the product's local folder. The installed program
// has this program's own file name.
shell::updater_options updater_setup() {
  const auto local = platform::system_known_folders().local_app_data();
  const std::filesystem::path product = local ? *local / "DoderiZirir" : std::filesystem::path();
  std::error_code ec;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  if (ec || program.empty()) program = "doderi-zirir";
  shell::updater_options options;
  if (!product.empty()) {
    options.download_dir = product / "updates";
    platform::folder_installer_options install;
    install.root = product / "install";
    install.program = program;
    options.installer = platform::make_folder_installer(std::move(install));
  }
  take_demo_detour(options);
  return options;
}

}  // namespace

bool started_minimised(const std::vector<std::string> &args) {
  for (const auto &arg : args)
    if (arg == "--minimised") return true;
  return false;
}

shell::context context_thread_main() {
  return app_config::build_app_context();
}

void show_main_window(shell::app &app) {
  if (!app.has_window("main")) return;
  (void)app.show_window("main");
  (void)app.unminimize_window("main");
  (void)app.focus_window("main");
  app.emit_to("main", "window://shown", nullptr);
}

void on_second_instance(shell::app &app, const std::vector<std::string> &args, const std::string &) {
  app.handle_deep_link_args(args);
  show_main_window(app);
}

void trx_protocol_handler(shell::app &app, shell::scheme_request request, shell::scheme_responder reply) {
  offline::spawn_trx_request(app, std::move(request), std::move(reply));
}

void setup_app(shell::app &app, runtime &rt) {
  // Each step that throws is logged and the next one runs: a damaged store or a failing
  // facility must not keep the program from starting.
  const auto step = [](std::string_view name, const auto &body) {
    try {
      body();
    } catch (const std::exception &e) {
      shell::log(shell::log_level::warn, "app_lib", fmt::format("{} failed: {}", name, e.what()));
    } catch (...) {
      shell::log(shell::log_level::warn, "app_lib", fmt::format("{} failed", name));
    }
  };
  step("the web view check", [] { webview_check::check_webview2(); });
  step("opening the offline store", [&] {
    auto environment = offline::system_store_environment(
        app, offline::downloader_executors{.run_time = rt.io().get_executor(),
                                           .blocking_pool = rt.pool().get_executor()});
    take_demo_detour(environment.client);
    app.manage(std::make_shared<offline::Offline>(std::move(environment)));
  });
  step("preparing the taskbar buttons", [&] { taskbar::setup_taskbar(app); });
  // The Alt-key guard has nothing to guard here: a GTK window without a menu bar opens no
  // window menu on a lone Alt or F10.
  step("repairing the start-up entry", [&] { autostart::repair_startup_entry(app); });
  step("building the tray", [&] {
    if (auto tray = tray::build_tray(app); !tray) {
      logging::log(logging::level::warn, "app_lib", "tray unavailable: " + tray.error());
      // Without a tray host a hidden main window could not be brought back (only a second
      // start would show it): the page's closing to the tray then minimises it instead. The
      // page is not told; its hide simply minimises.
      app.minimise_instead_of_hiding("main");
    }
  });
  step("showing the main window", [&] {
    if (!started_minimised(app.args()) && app.has_window("main")) (void)app.show_window("main");
  });
  step("attaching the media controls", [&] {
    if (auto media = media_controls::init_media_controls(app); !media)
      logging::log(logging::level::warn, "app_lib", "media controls unavailable: " + media.error());
  });
}

int run(int argc, char **argv) {
#ifdef APP_TEST_HOOKS
  return run(argc, argv, run_options{.page_script = test_script(), .console_to_stdout = true});
#else
  return run(argc, argv, run_options{});
#endif
}

int run(int argc, char **argv, const run_options &options) {
  std::vector<std::string> args(argv, argv + argc);
  // The product's sink takes every line from the first: until a hook is set the shell writes
  // its lines to standard error as they are, without the redaction.
  const shell::log_hook log_sink = build_log_plugin();
  shell::set_log_hook(log_sink);
  runtime rt(runtime::options{});
  auto table = std::make_shared<command_table>();
  install_command_bodies(*table);

  shell::builder builder;
  std::shared_ptr<shell::updater_plugin> updater;
  builder.args(args)
      .single_instance([](shell::app &a, std::vector<std::string> handed, std::string cwd) {
        on_second_instance(a, handed, cwd);
      })
      .deep_link()
      .manage(std::make_shared<media_controls::Controls>());
  // The HTTP client for pages, with no settings: its cookies go to ".cookies" in a folder of
  // its own beside the web view's data; only a demo build gives it a proxy and roots.
  shell::http::client_options http;
  take_demo_detour(http);
#ifdef APP_TEST_HOOKS
  if (auto ca = test_http_ca(); !ca.empty()) http.ca_file = std::move(ca);
#endif
  shell::http::install(builder, std::move(http));
  builder.os_info().logger(log_sink).opener();
  updater = shell::register_updater(builder, updater_setup());
  builder.process()
      .async_scheme("trx", trx_protocol_handler)
      .setup([&rt](shell::app &a) { setup_app(a, rt); })
      .invoke_handler([table, &rt](shell::app &a, shell::invocation &inv) {
#ifdef APP_TEST_HOOKS
        if (test_snapshot(a, inv)) return true;
#endif
        return table->handle(a, inv, rt);
      });
  if (!options.page_script.empty()) builder.page_script(options.page_script);
  builder.console_to_stdout(options.console_to_stdout);
  builder.network(demo_web_view_network());

  shell::context ctx;
  if (const int failed = build_context(ctx); failed != 0) return failed;
#ifdef APP_TEST_HOOKS
  widen_http_scopes_for_tests(ctx);
#endif
  builder.manage(std::make_shared<autostart::helper>(autostart::helper::options{.name = ctx.product_name}));

  auto built = builder.build(std::move(ctx));
  if (!built) {
    std::fprintf(stderr, "error while building the shell: %s\n", built.error().c_str());
    return fatal_exit;
  }
  const int code = (*built)->run();
  updater->stop();
  rt.stop();
  return code;
}

}  // namespace app
