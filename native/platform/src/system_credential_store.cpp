// Kept apart from the stand-in so that programs which never touch the user's own store
// (the tests) do not pull in the system's data protection.
#include "platform/credential_store.hpp"
#include "platform/data_protection.hpp"
#include "platform/known_folders.hpp"

namespace platform {

credential_store &system_credential_store() {
  static const std::unique_ptr<credential_store> instance = [] {
    auto folder = system_known_folders().local_app_data();
    const std::filesystem::path base = folder ? *folder : std::filesystem::path(".");
    return make_file_credential_store(
        {.file = base / "platform-credentials" / "generic.json", .protection = &system_data_protection()});
  }();
  return *instance;
}

}  // namespace platform
