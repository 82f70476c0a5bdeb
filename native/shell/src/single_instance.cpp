/*
 * Keeps one running instance per name in a private folder: acquire tries a file lock, and the
 * process that gets it listens on a Unix socket, while a later one sends its arguments and working
 * folder there. A hand-over is one JSON object, ended by shutting down the sending side and
 * answered with "ok". Both ends check the other's user id before they send or read anything. The
 * listener thread uses copies of the descriptors, so release has to stop it before closing them.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "shell/log.hpp"

namespace shell {
namespace {

constexpr std::size_t max_message = 1 << 20;

std::string errno_text(const char *what) {
  // Reads errno, so it must be called before anything else can change it.
  return fmt::format("{}: {}", what, std::strerror(errno));
}

bool fill_address(sockaddr_un &address, const std::filesystem::path &path) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // Leaves room for the final null byte: with Linux's 108-byte sun_path, 107 characters fit and
  // 108 are refused instead of being cut to another path.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool write_all(int fd, const std::string &data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // With MSG_NOSIGNAL a peer that has closed gives an error here instead of a SIGPIPE, which
    // would end the process.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer shuts down its sending side. A receive timeout counts as failure, as does
// more than `limit` bytes; the check follows the append, so `out` can exceed the limit by up to
// one buffer.
bool read_all(int fd, std::string &out, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return false;
  }
}

bool peer_is_me(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// not_listening also covers an exchange that broke off or got a wrong answer, and acquire tries
// again after it. stranger ends the attempts at once.
enum class hand_over_result { done, not_listening, stranger };

// Hands `mine` to the running instance once it has shown to be this user's.
hand_over_result hand_over(const std::filesystem::path &socket_path, const handover &mine) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return hand_over_result::not_listening;
  sockaddr_un address{};
  auto outcome = hand_over_result::not_listening;
  if (fill_address(address, socket_path) &&
      ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
    if (!peer_is_me(fd)) {
      // Who listens learned nothing yet: the arguments (links, perhaps with tokens) stay here.
      outcome = hand_over_result::stranger;
    } else {
      const nlohmann::json message = {{"args", mine.args}, {"cwd", mine.cwd}};
      std::string answer;
      // The shutdown is what tells the listener that the message is complete. Without it the
      // listener would go on reading while this side waits for the answer.
      if (write_all(fd, message.dump()) && ::shutdown(fd, SHUT_WR) == 0 && read_all(fd, answer, 16) &&
          answer == "ok")
        outcome = hand_over_result::done;
    }
  }
  ::close(fd);
  return outcome;
}

// The instance folder holds the lock and the socket: it must be this user's alone, or
// another user could listen in our place and read what later starts hand over. Missing
// parents are made as usual, the folder itself with mode 0700; an existing one is taken only
// when it is a real folder (no link) of this user that no one else may enter.
std::expected<void, std::string> private_folder(const std::filesystem::path &dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec)
    return std::unexpected(fmt::format("cannot create {}: {}", dir.parent_path().string(), ec.message()));
  // An existing folder is accepted here and judged by the checks below. They use lstat, so a link
  // is seen as a link and not as the folder it points to.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), std::strerror(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return std::unexpected(fmt::format("cannot inspect {}: {}", dir.string(), std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", dir.string()));
  if (st.st_uid != ::getuid())
    return std::unexpected(fmt::format("{} belongs to another user", dir.string()));
  // Any permission bit for group or others refuses the folder: mode 0750 leaves 050 and fails,
  // 0700 leaves 0 and passes.
  if ((st.st_mode & 077) != 0)
    return std::unexpected(
        fmt::format("{} is open to other users (mode {:o})", dir.string(), st.st_mode & 0777));
  return {};
}

void serve_one(int fd, const std::function<void(handover)> &on_handover) {
  // A peer of another user could otherwise inject links into this user's instance.
  if (!peer_is_me(fd)) {
    log(log_level::warn, "shell::single_instance", "refused a hand-over from another user");
    return;
  }
  // Connections are served one after another on the listener thread, so a peer that sends nothing
  // would block all later ones. The timeout applies to each receive call, not to the whole
  // message.
  timeval timeout{.tv_sec = 2, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string text;
  if (!read_all(fd, text, max_message)) return;
  handover received;
  try {
    const auto message = nlohmann::json::parse(text);
    received.args = message.at("args").get<std::vector<std::string>>();
    received.cwd = message.at("cwd").get<std::string>();
  } catch (const std::exception &e) {
    log(log_level::warn, "shell::single_instance", fmt::format("malformed hand-over: {}", e.what()));
    return;
  }
  // Answered only after the message has parsed, but before the callback runs, so the sender
  // doesn't wait for the callback's work.
  write_all(fd, "ok");
  on_handover(std::move(received));
}

}  // namespace

// Returns an object for both outcomes: `result` tells whether this process is now the primary or
// has handed over. On an error `result` is left untouched. on_handover runs on the listener
// thread, so it must do its own synchronising with the rest of the program.
std::expected<std::unique_ptr<single_instance>, std::string> single_instance::acquire(
    const std::filesystem::path &dir, const std::string &name, const handover &mine,
    std::function<void(handover)> on_handover, outcome &result) {
  if (auto usable = private_folder(dir); !usable) return std::unexpected(std::move(usable.error()));

  std::unique_ptr<single_instance> self(new single_instance);
  self->m_socket_path = dir / name;
  const auto lock_path = dir / (name + ".lock");
  self->m_lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->m_lock_fd < 0) return std::unexpected(errno_text("cannot open the instance lock"));

  // The lock decides who is primary, not the socket file, because the kernel drops a lock when its
  // holder ends, even after a crash. That is also why a leftover socket file may be unlinked
  // further down: only the holder gets there.
  if (::flock(self->m_lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(errno_text("cannot lock the instance lock"));
    // Another instance holds the name; it may still be starting and not listening yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      switch (hand_over(self->m_socket_path, mine)) {
        case hand_over_result::done:
          // This object opened no listening socket, so its release leaves the primary's socket
          // file in place.
          result = outcome::handed_over;
          return self;
        case hand_over_result::stranger:
          return std::unexpected("the instance socket is held by another user");
        case hand_over_result::not_listening:
          break;
      }
      ::usleep(50 * 1000);
    }
    return std::unexpected("the running instance did not answer");
  }

  sockaddr_un address{};
  if (!fill_address(address, self->m_socket_path)) return std::unexpected("instance socket path is too long");
  ::unlink(self->m_socket_path.c_str());  // left by an instance that ended without cleaning up
  self->m_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->m_listen_fd < 0) return std::unexpected(errno_text("cannot create the instance socket"));
  // bind creates the socket file under the process's umask, so 077 gives it mode 0700 from the
  // start. The old mask is put back right after.
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(self->m_listen_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(self->m_listen_fd, 8) != 0) return std::unexpected(errno_text("cannot listen"));
  if (::pipe2(self->m_wake, O_CLOEXEC) != 0) return std::unexpected(errno_text("cannot create a pipe"));

  self->m_thread = std::thread(
      [listen_fd = self->m_listen_fd, wake = self->m_wake[0], on_handover = std::move(on_handover)] {
        for (;;) {
          pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake, POLLIN, 0}};
          if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
          }
          // Checked before the socket, so that release is obeyed even when connections are
          // waiting.
          if (fds[1].revents != 0) return;
          if ((fds[0].revents & POLLIN) == 0) continue;
          const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (fd < 0) continue;
          serve_one(fd, on_handover);
          ::close(fd);
        }
      });
  result = outcome::primary;
  return self;
}

// Joins the listener thread, so it must not be called from on_handover. Each descriptor is set to
// -1 once closed, which lets the destructor run this again after an explicit call.
void single_instance::release() {
  if (m_thread.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(m_wake[1], &byte, 1);
    m_thread.join();
  }
  if (m_listen_fd >= 0) {
    ::close(m_listen_fd);
    ::unlink(m_socket_path.c_str());
    m_listen_fd = -1;
  }
  for (int &fd : m_wake)
    if (fd >= 0) ::close(std::exchange(fd, -1));
  // The lock goes last. If it were released before the unlink above, a new primary could bind its
  // socket in between and then lose the file.
  if (m_lock_fd >= 0) ::close(std::exchange(m_lock_fd, -1));
}

single_instance::~single_instance() {
  release();
}

}  // namespace shell
