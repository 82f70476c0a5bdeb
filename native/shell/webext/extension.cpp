// Loaded by the engine into each web process. Keeps the command bridge to each page's top
// frame, and maps the app's "http://<scheme>.localhost/" addresses to the shell's loopback
// route, adding the route's per-run secret, which the pages themselves never see.
// Initialisation data: (port, secret, [schemes]); the port is empty when there is no route.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct route_config {
  std::string port;
  std::string secret;
  std::vector<std::string> prefixes;  // "http://trx.localhost/"
  std::vector<std::string> schemes;
};

route_config &config() {
  static route_config value;
  return value;
}

gboolean on_send_request(WebKitWebPage *, WebKitURIRequest *request, WebKitURIResponse *, gpointer) {
  const char *uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  const auto &cfg = config();
  if (cfg.port.empty()) return FALSE;
  // Follow-up range requests of the media engine name the mapped address itself.
  const std::string mapped_origin = "http://127.0.0.1:" + cfg.port + "/";
  if (std::strncmp(uri, mapped_origin.c_str(), mapped_origin.size()) == 0) {
    if (SoupMessageHeaders *headers = webkit_uri_request_get_http_headers(request))
      soup_message_headers_replace(headers, "X-Shell-Route", cfg.secret.c_str());
    return FALSE;
  }
  for (std::size_t i = 0; i < cfg.prefixes.size(); ++i) {
    const std::string &prefix = cfg.prefixes[i];
    // Also the explicit default port some engines write out.
    const std::string with_port = prefix.substr(0, prefix.size() - 1) + ":80/";
    std::string rest;
    if (std::strncmp(uri, prefix.c_str(), prefix.size()) == 0) {
      rest = uri + prefix.size();
    } else if (std::strncmp(uri, with_port.c_str(), with_port.size()) == 0) {
      rest = uri + with_port.size();
    } else {
      continue;
    }
    const std::string mapped = "http://127.0.0.1:" + cfg.port + "/" + cfg.schemes[i] + "/" + rest;
    webkit_uri_request_set_uri(request, mapped.c_str());
    if (SoupMessageHeaders *headers = webkit_uri_request_get_http_headers(request))
      soup_message_headers_replace(headers, "X-Shell-Route", cfg.secret.c_str());
    return FALSE;
  }
  return FALSE;
}

// The engine gives every frame of a page the window's message handlers, and the UI process
// learns nothing of the frame a message came from. So a frame inside the page (whatever its
// origin) loses them before any of its scripts runs: the handler's postMessage, the
// namespace's messageHandlers and window.webkit are redefined as undefined and can no longer
// be configured, on the objects and on their prototypes. Its parent's handlers stay out of
// reach of another origin; a frame of the page's own origin could reach them only through
// its parent, as the page itself.
constexpr const char *fence_frame_script = R"js((() => {
  const drop = (target, key) => {
    for (let o = target; o; o = Object.getPrototypeOf(o)) {
      const d = Object.getOwnPropertyDescriptor(o, key);
      if (d && d.configurable) Object.defineProperty(o, key, { value: undefined, writable: false, configurable: false });
    }
  };
  const ns = window.webkit;
  const handlers = ns && ns.messageHandlers;
  const ipc = handlers && handlers.ipc;
  if (ipc) drop(ipc, 'postMessage');
  if (ns) drop(ns, 'messageHandlers');
  drop(window, 'webkit');
})();)js";

void on_window_object_cleared(WebKitScriptWorld *world, WebKitWebPage *, WebKitFrame *frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  JSCContext *js = webkit_frame_get_js_context_for_script_world(frame, world);
  if (js == nullptr) return;
  JSCValue *result = jsc_context_evaluate(js, fence_frame_script, -1);
  if (result != nullptr) g_object_unref(result);
  g_object_unref(js);
}

void on_page_created(WebKitWebExtension *, WebKitWebPage *page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension *extension,
                                                                               const GVariant *data) {
  const gchar *port = nullptr;
  const gchar *secret = nullptr;
  GVariantIter *schemes = nullptr;
  g_variant_get(const_cast<GVariant *>(data), "(&s&sas)", &port, &secret, &schemes);
  auto &cfg = config();
  cfg.port = port;
  cfg.secret = secret;
  const gchar *scheme = nullptr;
  while (g_variant_iter_next(schemes, "&s", &scheme)) {
    cfg.schemes.emplace_back(scheme);
    cfg.prefixes.push_back(std::string("http://") + scheme + ".localhost/");
  }
  g_variant_iter_free(schemes);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
