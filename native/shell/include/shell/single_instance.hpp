#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace shell {

// What a second start hands to the running instance.
struct handover {
  std::vector<std::string> args;
  std::string cwd;
};

// One running instance per user and name. The first start holds an exclusive lock on
// "<dir>/<name>.lock" and listens on the socket "<dir>/<name>"; a later start connects,
// hands over, and is told to end. `dir` must be this user's alone (made with mode 0700
// when missing). Both ends check the other's user before a byte of the hand-over moves.
class single_instance {
public:
  enum class outcome { primary, handed_over };

  // Blocking (at most a few seconds while a starting primary is not listening yet).
  // `on_handover` runs on the listener's own thread. Fails when the folder is unusable (also
  // when it is a link, another user's, or open to others), when the socket is held by
  // another user, or when the running instance cannot be reached.
  [[nodiscard]] static std::expected<std::unique_ptr<single_instance>, std::string> acquire(
      const std::filesystem::path &dir, const std::string &name, const handover &mine,
      std::function<void(handover)> on_handover, outcome &result);

  ~single_instance();  // stops listening and releases the lock
  single_instance(const single_instance &) = delete;
  single_instance &operator=(const single_instance &) = delete;

  // Gives the name up now (before the process replaces itself).
  void release();

private:
  single_instance() = default;
  int m_lock_fd = -1;
  int m_listen_fd = -1;
  int m_wake[2] = {-1, -1};
  std::filesystem::path m_socket_path;
  std::thread m_thread;
};

}  // namespace shell
