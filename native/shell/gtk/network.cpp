// The web views' network overrides: a custom proxy on the website data manager and
// certificates accepted per host on the web context.
#include <fmt/format.h>

#include "app_impl.hpp"
#include "glib_ptr.hpp"
#include "shell/log.hpp"

namespace shell {

namespace {
constexpr const char *log_target = "shell::network";
}  // namespace

builder &builder::network(network_overrides overrides) {
  // A second call replaces the whole earlier set, proxy and certificates included; nothing is
  // merged.
  m_items->network = std::move(overrides);
  return *this;
}

void apply_network_overrides(WebKitWebsiteDataManager *manager, WebKitWebContext *context,
                             const network_overrides &overrides) {
  if (!overrides.proxy.empty()) {
    std::vector<const char *> ignore;
    for (const auto &host : overrides.ignore_hosts) ignore.push_back(host.c_str());
    // WebKit finds the end of the host list by this null entry, so it is needed even when no host
    // is ignored. The other entries borrow their text from `overrides`, which outlives the call.
    ignore.push_back(nullptr);
    WebKitNetworkProxySettings *settings =
        webkit_network_proxy_settings_new(overrides.proxy.c_str(), ignore.data());
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);
    log(log_level::info, log_target, fmt::format("web views use the proxy {}", overrides.proxy));
  }
  for (const auto &[host, pem] : overrides.trusted_certificate_pem_by_host) {
    GError *raw = nullptr;
    // GLib needs a plain `GError **` to write to, so `raw` is filled first and given to its owner
    // on the next line. The length -1 means the text ends at its null character.
    gtk::g_object_ptr<GTlsCertificate> certificate(g_tls_certificate_new_from_pem(pem.c_str(), -1, &raw));
    const gtk::g_error_ptr error(raw);
    if (!certificate) {
      log(log_level::error, log_target,
          fmt::format("certificate for {} not accepted: {}", host, error ? error->message : "unreadable"));
      // A certificate that cannot be parsed costs only its own host; the remaining ones are still
      // applied.
      continue;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
  }
}

}  // namespace shell
