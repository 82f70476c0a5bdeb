// Start-up and command round trip of our shell against a bare engine window, measured in the
// same run on the same page. Prints:
//   startup ratio=X goal=1.3        process start → first painted frame of the launch page
//   ipc_roundtrip ratio=X goal=1.5  median round trip of a trivial command vs a bare reply
// Each sample is a fresh child process of this program; without a display the program runs
// itself under a throw-away X server.
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/generated.hpp"
#include "lib.hpp"
#include "shell/assets.hpp"

extern char **environ;

namespace {

namespace fs = std::filesystem;
constexpr int rounds = 7;
constexpr int ipc_calls = 400;

// Reports the first painted frame, then times `ipc_calls` round trips of `message`.
std::string probe(const std::string &message) {
  return R"js(
(() => {
  const message = )js" +
         message + R"js(;
  requestAnimationFrame(() => requestAnimationFrame(async () => {
    console.log('BENCH painted');
    // The page's clock is coarse: time batches and take the median batch's mean.
    const batches = [];
    for (let b = 0; b < 9; ++b) {
      const t0 = performance.now();
      for (let i = 0; i < )js" +
         std::to_string(ipc_calls) + R"js(; ++i)
        JSON.parse(await window.webkit.messageHandlers.ipc.postMessage(message));
      batches.push((performance.now() - t0) / )js" +
         std::to_string(ipc_calls) + R"js();
    }
    batches.sort((a, b) => a - b);
    console.log('BENCH ipc ' + batches[batches.length >> 1]);
  }));
})();
)js";
}

const std::string ours_message = R"('{"cmd":"dev_access_token","args":{}}')";

// ---- the bare engine window -------------------------------------------------------------

void bare_scheme(WebKitURISchemeRequest *request, gpointer) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  const auto *asset = shell::find_asset(app_config::generated::assets, path != nullptr ? path : "/");
  std::vector<std::uint8_t> bytes;
  if (asset != nullptr) bytes = shell::unpack(*asset).value_or(std::vector<std::uint8_t>{});
  const std::string type = asset != nullptr ? shell::content_type(asset->key, bytes) : "text/plain";
  GBytes *data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream *stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse *response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

gboolean bare_reply(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply, gpointer) {
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int run_bare() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", bare_scheme, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context), "app");
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  const std::string script = probe(R"('{"cmd":"bare","args":{}}')");
  WebKitUserScript *user =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(bare_reply), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings, nullptr));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// ---- the parent ---------------------------------------------------------------------------

struct sample {
  double startup_ms = -1;
  double ipc_ms = -1;
};

sample measure(const std::string &self, const char *mode, const fs::path &home) {
  std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string()};
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "XAUTHORITY=", 11) == 0 ||
        std::strncmp(*e, "PATH=", 5) == 0)
      env.emplace_back(*e);
  std::vector<std::string> args = {self, mode};
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  sample result;
  if (rc == 0) {
    std::string buffer;
    char chunk[4096];
    ssize_t n;
    const auto deadline = start + std::chrono::seconds(60);
    while (result.ipc_ms < 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      if ((n = read(out[0], chunk, sizeof chunk)) <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      if (result.startup_ms < 0 && buffer.find("BENCH painted") != std::string::npos)
        result.startup_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const auto at = buffer.find("BENCH ipc ");
      if (at != std::string::npos && buffer.find('\n', at) != std::string::npos)
        result.ipc_ms = std::atof(buffer.c_str() + at + 10);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return result;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (argc > 1 && std::strcmp(argv[1], "--child=bare") == 0) return run_bare();
  if (argc > 1 && std::strcmp(argv[1], "--child=ours") == 0) {
    char *child_argv[] = {argv[0], nullptr};
    return app::run(1, child_argv,
                    app::run_options{.page_script = probe(ours_message), .console_to_stdout = true});
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", self};
    std::vector<char *> child;
    for (auto &a : args) child.push_back(a.data());
    child.push_back(nullptr);
    execvp("xvfb-run", child.data());
    std::perror("xvfb-run");
    return 1;
  }

  char pattern[] = "/tmp/shell-bench-XXXXXX";
  const fs::path home = mkdtemp(pattern);
  std::vector<double> ours_start, bare_start, ours_ipc, bare_ipc;
  // A first, unmeasured pair warms the file cache and the engine's shader caches.
  measure(self, "--child=bare", home / "warm-bare");
  measure(self, "--child=ours", home / "warm-ours");
  for (int i = 0; i < rounds; ++i) {
    const auto bare = measure(self, "--child=bare", home / ("bare-" + std::to_string(i)));
    const auto ours = measure(self, "--child=ours", home / ("ours-" + std::to_string(i)));
    if (bare.startup_ms > 0) bare_start.push_back(bare.startup_ms);
    if (ours.startup_ms > 0) ours_start.push_back(ours.startup_ms);
    if (bare.ipc_ms > 0) bare_ipc.push_back(bare.ipc_ms);
    if (ours.ipc_ms > 0) ours_ipc.push_back(ours.ipc_ms);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  const double startup =
      bare_start.empty() || ours_start.empty() ? 0 : median(ours_start) / median(bare_start);
  const double ipc = bare_ipc.empty() || ours_ipc.empty() ? 0 : median(ours_ipc) / median(bare_ipc);
  std::printf("startup ratio=%.3f goal=1.1\n", startup);
  std::printf("ipc_roundtrip ratio=%.3f goal=1.2\n", ipc);
  return startup > 0 && ipc > 0 ? 0 : 1;
}
