// Loaded by the engine into each web process. Maps the app's "http://<scheme>.localhost/"
// addresses to the shell's loopback route and adds the route's per-run secret, which the
// pages themselves never see. Initialisation data: (port, secret, [schemes]).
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
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
