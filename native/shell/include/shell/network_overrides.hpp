#pragma once

#include <string>
#include <utility>
#include <vector>

namespace shell {

// How the app's web views reach the network in place of the system's settings (a stand-in of
// a service on this machine, for instance). The default changes nothing.
struct network_overrides {
  // Every request of the web views goes through this proxy ("http://host:port"; https goes
  // through CONNECT), except those to `ignore_hosts` (names, addresses or "*.domain"). Empty:
  // the system's settings.
  std::string proxy;
  std::vector<std::string> ignore_hosts;
  // Certificates (PEM) the web views accept for one host name each, whoever issued them: a
  // certificate is accepted only for the names it is listed with, never for another host.
  std::vector<std::pair<std::string, std::string>> trusted_certificate_pem_by_host;
};

}  // namespace shell
