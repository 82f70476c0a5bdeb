/*
 * Answers a version query with one fixed string, never absent or an error, through a single
 * process-wide runtime object.
 */
#include "platform/webview_runtime.hpp"

namespace platform {
namespace {

class current_runtime final : public webview_runtime {
public:
  result<std::optional<std::string>> installed_version() override {
    return std::optional<std::string>("143.0.3650.80");
  }
};

}  // namespace

webview_runtime &system_webview_runtime() {
  static current_runtime runtime;
  return runtime;
}

}  // namespace platform
