#include <cstdlib>

#include "config/context.hpp"

namespace app_config {

demo_detour demo_service_detour() {
#ifdef APP_DEMO_PROFILE
  const auto read = [](const char *name) {
    const char *value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  return demo_detour{.proxy = read("DZ_DEMO_PROXY"), .ca_file = read("DZ_DEMO_CA")};
#else
  // A release program never sends its traffic where the environment says.
  return {};
#endif
}

}  // namespace app_config
