// Apart from the bodies so that programs which only use fakes (the tests) do not pull in
// the user's real credential store and its data protection.
#include "platform/credential_store.hpp"
#include "platform/known_folders.hpp"
#include "platform/registry.hpp"
#include "store_commands.hpp"

namespace app {

store_commands &system_store_commands() {
  static store_commands commands({
      .folders = platform::system_known_folders(),
      .registry = platform::system_registry(),
      .credentials = platform::system_credential_store(),
  });
  return commands;
}

}  // namespace app
