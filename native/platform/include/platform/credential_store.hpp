#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class data_protection;

// The largest secret one credential holds, in bytes (the system's limit).
inline constexpr std::size_t max_credential_secret = 2560;

enum class credential_persistence { session, local_machine, enterprise };

// A generic credential: a secret filed under a target name, with the user it belongs to.
struct generic_credential {
  std::string target_name{};  // the key; compared without regard to ASCII letter case
  std::string user_name{};
  std::string target_alias{};
  std::string comment{};
  credential_persistence persistence = credential_persistence::local_machine;
  std::vector<std::uint8_t> secret{};  // at most max_credential_secret bytes
};

// Why the credential store refused, with the system code it stands for.
enum class credential_error_kind {
  not_found,          // no credential under that target (ERROR_NOT_FOUND); usually handled
  no_logon_session,   // the store is not available to this logon session (ERROR_NO_SUCH_LOGON_SESSION)
  bad_username,       // the user name is not acceptable (ERROR_BAD_USERNAME)
  invalid_flags,      // ERROR_INVALID_FLAGS
  invalid_parameter,  // a field is malformed or too long (ERROR_INVALID_PARAMETER)
  other,              // any other failure; `code` is the system code
};

struct credential_error {
  credential_error_kind kind = credential_error_kind::other;
  std::uint32_t code = 0;  // the Win32 code of the failure
  std::string message{};   // detail for the log
};

template <class T = void>
using credential_result = std::expected<T, credential_error>;

// Generic credentials of the current user. Secrets are sealed by data protection before
// they reach the disk and are never written in the clear.
class credential_store {
public:
  virtual ~credential_store() = default;
  // Creates the credential or replaces the one under the same target, whole, in one step.
  // Any thread; blocking. invalid_parameter for an over-long secret or empty target.
  [[nodiscard]] virtual credential_result<> write(const generic_credential &credential) = 0;
  // Any thread; blocking. not_found when there is none.
  [[nodiscard]] virtual credential_result<generic_credential> read(std::string_view target_name) = 0;
  // Any thread; blocking. not_found when there was none.
  [[nodiscard]] virtual credential_result<> remove(std::string_view target_name) = 0;
};

struct file_credential_store_options {
  std::filesystem::path file;             // created on the first write, readable by its owner only
  data_protection *protection = nullptr;  // seals the secrets; must outlive the store
};

// The stand-in: credentials in one JSON file, each secret sealed by `protection`.
[[nodiscard]] std::unique_ptr<credential_store> make_file_credential_store(
    const file_credential_store_options &options);

// The current user's store in the local application-data folder, sealed by
// system_data_protection(). Process-wide, any thread.
[[nodiscard]] credential_store &system_credential_store();

}  // namespace platform
