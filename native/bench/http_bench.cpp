// The page HTTP client against the engine's own fetch and against curl, on one loopback
// HTTPS server in the same run. Prints:
//   http_fetch ratio=X goal=1.5      median 1 KiB JSON request from the page through our
//                                    client, over the engine's own fetch of the same URL
//   http_body_mb_s ratio=X goal=0.8  a 32 MiB body read by the page through our client, in
//                                    bytes per second, over curl reading the same URL
// Each page runs in a child process of this program (a shell window with the real context,
// or a bare engine window); without a display the program runs itself under Xvfb.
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
#include <map>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "fakes/https_server.hpp"
#include "shell/app.hpp"
#include "shell/http_client.hpp"
#include "support.hpp"

// POSIX leaves this declaration to the program; `measure` reads it to pass on a few variables.
extern char **environ;

namespace {

namespace fs = std::filesystem;
// A round starts a new child for each kind of page and runs curl three times, so there are at most
// 3 page samples a side and 9 of curl.
constexpr int rounds = 3;
constexpr std::size_t big_size = std::size_t{32} << 20;

// Times the small request in batches (the page's clock is coarse; the median batch's mean
// counts), then the large body, and reports "BENCH fetch <ms>" and "BENCH body <ms>". `get`
// is the page's way of fetching a URL to its bytes, `report` its way of printing a line.
std::string probe(const std::string &get, const std::string &report, const std::string &small,
                  const std::string &big) {
  // The first 20 requests are a warm-up and are not timed. Then 9 batches of 40 follow, each
  // divided by 40, so a batch of 32 ms counts as 0.8 ms; after sorting, index 9 >> 1 = 4 is the
  // middle one. The body counts by its best of three reads, each checked for length. The URLs are
  // pasted between single quotes in the script, so they must not contain one.
  return R"js(
(async () => {
  const get = )js" +
         get + R"js(;
  const report = )js" +
         report + R"js(;
  try {
    for (let i = 0; i < 20; ++i) JSON.parse(new TextDecoder().decode(await get(')js" +
         small + R"js(')));
    const batches = [];
    for (let b = 0; b < 9; ++b) {
      const t0 = performance.now();
      for (let i = 0; i < 40; ++i) JSON.parse(new TextDecoder().decode(await get(')js" +
         small + R"js(')));
      batches.push((performance.now() - t0) / 40);
    }
    batches.sort((a, b) => a - b);
    report('BENCH fetch ' + batches[batches.length >> 1]);
    let best = Infinity;
    for (let r = 0; r < 3; ++r) {
      const t0 = performance.now();
      const bytes = await get(')js" +
         big + R"js(');
      if (bytes.byteLength !== )js" +
         std::to_string(big_size) + R"js() throw new Error('short body ' + bytes.byteLength);
      best = Math.min(best, performance.now() - t0);
    }
    report('BENCH body ' + best);
  } catch (e) {
    report('BENCH failed ' + e);
  }
})();
)js";
}

// Our client through the bridge, as the page's script interface drives it.
const std::string ours_get = R"js(async (url) => {
  const ipc = window.webkit.messageHandlers.ipc;
  const invoke = async (cmd, args) => {
    const r = JSON.parse(await ipc.postMessage(JSON.stringify({ cmd, args })));
    if ('ok' in r) return r.ok;
    throw new Error(r.err);
  };
  const rid = await invoke('plugin:http|fetch', { method: 'GET', url, headers: [['accept', '*/*']] });
  const head = await invoke('plugin:http|fetch_send', { rid });
  if (head.body) return Uint8Array.fromBase64(head.body.data);
  if (head.bodyUrl) return new Uint8Array(await (await fetch(head.bodyUrl)).arrayBuffer());
  const parts = [];
  let size = 0;
  for (;;) {
    const piece = await invoke('plugin:http|fetch_read_body', { rid });
    const bytes = Uint8Array.fromBase64(piece.data);
    parts.push(bytes);
    size += bytes.byteLength;
    if (piece.done) break;
  }
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.byteLength; }
  return out;
})js";

// Keeps the contract `probe` relies on: a URL in, a `Uint8Array` out, resolved only after the
// whole body has arrived.
const std::string bare_get = R"js(async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer()))js";

// ---- the children ---------------------------------------------------------------------------

// The bare window's console does not reach standard output; its lines come as messages.
void on_bare_report(WebKitUserContentManager *, WebKitJavascriptResult *result, gpointer) {
  gchar *line = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", line);
  // Standard output is a pipe here and so fully buffered. Without the flush the parent would not
  // see the line while this process sits in its main loop.
  std::fflush(stdout);
  g_free(line);
}

void bare_page(WebKitURISchemeRequest *request, gpointer) {
  static const char page[] = "<!doctype html><title>bench</title>";
  GInputStream *stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, sizeof page - 1);
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Nothing here leaves `gtk_main`; the parent ends the process once it has read the results.
int run_bare(const std::string &small, const std::string &big) {
  gtk_init(nullptr, nullptr);
  // An ephemeral manager keeps its website data in memory, so no run finds a disk cache left by
  // another.
  WebKitWebsiteDataManager *data = webkit_website_data_manager_new_ephemeral();
  // The test server's authority is this run's own: the engine is told to accept it.
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "app", bare_page, nullptr, nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  // The page's origin differs from the server's, so its fetches are cross-origin; they succeed
  // because the server sends `Access-Control-Allow-Origin: *`.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  const std::string script =
      probe(bare_get, "(line) => window.webkit.messageHandlers.report.postMessage(line)", small, big);
  WebKitUserScript *user =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  // The name after `::`, the handler registered below and `messageHandlers.report` in the script
  // must agree. Connecting first means no message can arrive before there is a listener.
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_bare_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // The context and the content manager can only be set while the view is being constructed, hence
  // `g_object_new` with properties instead of setters afterwards.
  auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings, nullptr));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// The shell with the real context, its scopes widened to the loopback server.
int run_ours(const std::string &small, const std::string &big, const std::string &origin,
             const std::string &ca) {
  shell::context ctx = app_config::build_app_context();
  for (auto &[name, grants] : ctx.permissions.commands) {
    if (!name.starts_with("plugin:http|")) continue;
    for (const auto &g : grants)
      if (g.scope) ctx.permissions.scopes[*g.scope].allow.push_back(origin + "/*");
  }
  shell::builder builder;
  builder.args({"http_bench"});
  shell::http::install(builder, {.ca_file = ca});
  // This page reports through `console.log`, so the console has to be sent to standard output,
  // where the parent looks for the BENCH lines.
  builder.setup([](shell::app &a) { (void)a.show_window("main"); })
      .page_script(probe(ours_get, "(line) => console.log(line)", small, big))
      .console_to_stdout(true);
  auto built = builder.build(std::move(ctx));
  if (!built) {
    std::fprintf(stderr, "http_bench: %s\n", built.error().c_str());
    return 1;
  }
  return (*built)->run();
}

// ---- the parent ---------------------------------------------------------------------------

struct sample {
  // Negative means not measured: `measure` reads on while the body time is negative, and `main`
  // keeps only values above zero.
  double fetch_ms = -1;
  double body_ms = -1;
};

// Runs this program again as a child, with `args` choosing the page, and picks the two times out
// of its output. Whatever goes wrong leaves the missing times at -1 instead of stopping the
// benchmark.
sample measure(const std::string &self, std::vector<std::string> args, const fs::path &home) {
  // The environment is built from nothing, with the home and XDG folders under `home`, so the
  // user's settings and caches do not reach the child. Only the display variables and PATH are
  // copied.
  std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string()};
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "XAUTHORITY=", 11) == 0 ||
        std::strncmp(*e, "PATH=", 5) == 0)
      env.emplace_back(*e);
  args.insert(args.begin(), self);
  // The pointers lead into the strings of `args` and `env`, so they are taken after the last
  // insertion; growing either vector later would leave them dangling. Both arrays end with a null
  // pointer, as `posix_spawn` requires.
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error share the pipe, so other messages may stand between the
  // BENCH lines; the parser therefore searches for its keys.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held its own write end, `read` could never report end of file, and a child
  // that died early would cost the full time limit.
  close(out[1]);
  sample result;
  if (rc == 0) {
    std::string buffer;
    char chunk[4096];
    ssize_t n;
    // One limit for the whole child, not for each read: after 50 s, `poll` waits at most 70 s
    // more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The body line is the last one the script prints, so once it is there the fetch time has been
    // read too.
    while (result.body_ms < 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      if ((n = read(out[0], chunk, sizeof chunk)) <= 0) break;
      // The text is kept from the start, because a line may be split between two reads.
      buffer.append(chunk, static_cast<std::size_t>(n));
      // A number counts only when its line is complete. `BENCH fetch 0.7` without a newline gives
      // -1, so a value cut off in the middle is not taken for the whole.
      const auto value = [&](const char *key) {
        const auto at = buffer.find(key);
        if (at == std::string::npos || buffer.find('\n', at) == std::string::npos) return -1.0;
        return std::atof(buffer.c_str() + at + std::strlen(key));
      };
      if (const auto failed = buffer.find("BENCH failed"); failed != std::string::npos) {
        std::fprintf(stderr, "http_bench: %s\n",
                     buffer.substr(failed, buffer.find('\n', failed) - failed).c_str());
        break;
      }
      result.fetch_ms = value("BENCH fetch ");
      result.body_ms = value("BENCH body ");
    }
    // The child's window would stay open, so it is told to end, and waiting for it keeps it from
    // running into the next measurement.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return result;
}

// Returns milliseconds, process start included, or -1 if curl fails. The body goes to `/dev/null`,
// so no disk write is counted.
double time_curl(const test::https_server &server, const std::string &address) {
  const std::string ca = server.ca_file().string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-s", "-f", "--cacert", ca.c_str(), "-o", "/dev/null", address.c_str(),
           static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. With an even count it gives the
// upper of the two middle values: 3 for 1, 2, 3, 4. An empty list gives 0, which the summary line
// for curl depends on.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  // The resolved path lets the program start itself again whatever the working directory or the
  // name it was called by.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The child modes come first, so a child opens its page and never starts a server or children of
  // its own.
  if (argc == 4 && std::strcmp(argv[1], "--child=bare") == 0) return run_bare(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "--child=ours") == 0)
    return run_ours(argv[2], argv[3], argv[4], argv[5]);
  // `execvp` replaces this process. `xvfb-run` sets DISPLAY and starts the program again without
  // arguments, so the second pass skips this block. The lines after the call run only if it fails.
  if (std::getenv("DISPLAY") == nullptr) {
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", self};
    std::vector<char *> child;
    for (auto &a : args) child.push_back(a.data());
    child.push_back(nullptr);
    execvp("xvfb-run", child.data());
    std::perror("xvfb-run");
    return 1;
  }

  // Items are added until the text reaches 1,000 bytes, and the closing part then takes it
  // slightly above. The comma goes before each item but the first, which keeps the JSON valid.
  std::string small_json = R"({"data":[)";
  for (int i = 0; small_json.size() < 1000; ++i)
    small_json += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"title":"آهنگ"})";
  small_json += R"(],"page":1,"has_next_page":false})";
  const auto big = test::pattern_bytes(big_size);
  const std::string big_head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Access-Control-Allow-Origin: *\r\nContent-Length: " +
      std::to_string(big_size) + "\r\n\r\n";
  // Only `/big` gets the large body; any other path gets the JSON. The handler refers to the
  // strings above, which therefore have to outlive the server.
  test::https_server server(
      [&](const test::http_request &r, test::https_connection &c) {
        if (r.target == "/big") {
          if (c.write(big_head))
            c.write(std::string_view(reinterpret_cast<const char *>(big.data()), big.size()));
          return;
        }
        c.write(test::http_answer(
            200, {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}}, small_json));
      },
      {.dns_names = {"localhost"}});
  const std::string origin = "https://localhost:" + std::to_string(server.port());
  const std::string small = origin + "/api/v1/home", big_url = origin + "/big";
  const std::string ca = server.ca_file().string();

  // `mkdtemp` writes the final name into this array, so it cannot be a string literal.
  char pattern[] = "/tmp/http-bench-XXXXXX";
  const fs::path home = mkdtemp(pattern);
  std::vector<double> ours_fetch, bare_fetch, ours_body, curl_body;
  // The two pages and curl take turns within a round, so a slow spell of the machine is less
  // likely to fall on one side alone. Each child gets a home folder of its own.
  for (int i = 0; i < rounds; ++i) {
    const auto bare = measure(self, {"--child=bare", small, big_url}, home / ("bare-" + std::to_string(i)));
    const auto ours =
        measure(self, {"--child=ours", small, big_url, origin, ca}, home / ("ours-" + std::to_string(i)));
    // A failed measurement is left out instead of pulling the median down.
    if (bare.fetch_ms > 0) bare_fetch.push_back(bare.fetch_ms);
    if (ours.fetch_ms > 0) ours_fetch.push_back(ours.fetch_ms);
    if (ours.body_ms > 0) ours_body.push_back(ours.body_ms);
    for (int k = 0; k < 3; ++k)
      if (const double ms = time_curl(server, big_url); ms > 0) curl_body.push_back(ms);
    // Progress goes to standard error, which leaves standard output to the two ratio lines.
    std::fprintf(stderr,
                 "round %d: fetch ours %.3f ms, engine %.3f ms; 32 MiB ours %.1f ms, engine %.1f ms\n", i,
                 ours.fetch_ms, bare.fetch_ms, ours.body_ms, bare.body_ms);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  // Time over time, so lower is better: 0.9 ms for ours and 0.6 ms for the engine give 1.5. A side
  // without samples gives 0, which also avoids dividing by an empty median.
  const double fetch = bare_fetch.empty() || ours_fetch.empty() ? 0 : median(ours_fetch) / median(bare_fetch);
  // Throughput ratio: curl's time over ours.
  const double body = curl_body.empty() || ours_body.empty() ? 0 : median(curl_body) / median(ours_body);
  std::fprintf(stderr, "32 MiB by curl: %.1f ms\n", median(curl_body));
  std::printf("http_fetch ratio=%.3f goal=1.5\n", fetch);
  std::printf("http_body_mb_s ratio=%.3f goal=0.8\n", body);
  // A ratio of 0 means a side was never measured, so the exit code reports failure. Missing a goal
  // does not change it.
  return fetch > 0 && body > 0 ? 0 : 1;
}
