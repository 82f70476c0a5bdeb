/*
 * Accepts connections on one thread and gives each a worker, which reads the request head, checks
 * the CONNECT target and then copies bytes between the client and one local port. The destructor
 * ends blocked reads by shutting down the sockets in open_fds, and ends the polls with a byte in
 * the wake pipe that nobody reads. The mutex guards the log, the workers, open_fds and the
 * stopping flag. Options, port and pipe are set before the accept thread starts and are read
 * without it.
 */
#include "fakes/connect_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace test {

namespace {

// Checked before each read, so a head can pass it by almost one chunk: 8191 bytes and a read of
// 4096 make 12287. A head that passes it without a blank line is dropped unanswered.
constexpr std::size_t head_limit = 8192;

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the test process. Empty input succeeds without
// a call.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes or `wake` becomes readable.
void pump(int a, int b, int wake) {
  char chunk[16384];
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) return;
    if (fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors count too: the recv below then returns 0 or less and ends the tunnel.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(chunk, static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace

struct connect_proxy::impl {
  connect_proxy_options options;
  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  std::uint16_t port = 0;
  std::thread acceptor;
  mutable std::mutex mutex;
  std::vector<std::thread> workers;
  // Sockets the destructor may shut down. A worker removes its descriptor before closing it, since
  // the number could be reused at once for something else.
  std::set<int> open_fds;
  std::vector<std::string> log;
  bool stopping = false;

  void serve(int client) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < head_limit) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    const auto head_end = head.find("\r\n\r\n");
    if (head_end == std::string::npos) return;
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex);
      log.push_back(line);
    }
    // "CONNECT host:443 HTTP/1.1"
    const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    const std::string method = line.substr(0, sp1);
    // For "CONNECT a.test:443 HTTP/1.1" the spaces are at 7 and 18, so the target is the 10
    // characters from 8. With fewer than two spaces the positions are equal and the target is
    // empty.
    const std::string target = sp1 < sp2 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : std::string();
    const auto colon = target.rfind(':');
    const std::string host = target.substr(0, colon),
                      port_text = colon == std::string::npos ? "" : target.substr(colon + 1);
    const bool known = std::ranges::find(options.hosts, host) != options.hosts.end();
    if (method != "CONNECT" || !known || port_text != "443") {
      send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const int upstream = connect_loopback(options.target_port);
    if (upstream < 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    {
      std::lock_guard lock(mutex);
      open_fds.insert(upstream);
    }
    // The client's first tunnel bytes may arrive together with the head. They must go upstream
    // before pumping starts, or they would be lost.
    const std::string rest = head.substr(head_end + 4);
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") && send_all(upstream, rest))
      pump(client, upstream, wake_pipe[0]);
    {
      std::lock_guard lock(mutex);
      open_fds.erase(upstream);
    }
    ::close(upstream);
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Held from the stopping check until the worker is stored, so the destructor either finds
      // this socket in open_fds or has the connection closed here.
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        return;
      }
      open_fds.insert(fd);
      workers.emplace_back([this, fd] {
        serve(fd);
        {
          std::lock_guard inner(mutex);
          open_fds.erase(fd);
        }
        ::close(fd);
      });
    }
  }
};

connect_proxy::connect_proxy(connect_proxy_options options) : m_impl(std::make_unique<impl>()) {
  auto &s = *m_impl;
  s.options = std::move(options);
  const auto check = [](bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string("test proxy: ") + what);
  };
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(s.listen_fd >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(::bind(s.listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0, "bind");
  check(::listen(s.listen_fd, 64) == 0, "listen");
  // The port was left at 0 for the system to choose, so the real one is read back for url().
  socklen_t len = sizeof addr;
  ::getsockname(s.listen_fd, reinterpret_cast<sockaddr *>(&addr), &len);
  s.port = ntohs(addr.sin_port);
  check(::pipe2(s.wake_pipe, O_CLOEXEC) == 0, "pipe");
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

connect_proxy::~connect_proxy() {
  auto &s = *m_impl;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    // Shutdown wakes a blocked worker but leaves the descriptor open, as the worker closes it
    // itself.
    for (const int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // The pipe stays readable: the accept loop and every tunnel see it and end.
  const char byte = 1;
  (void)!::write(s.wake_pipe[1], &byte, 1);
  // Once the accept thread has ended no worker can be added, so the list taken next is complete.
  s.acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(s.mutex);
    // Workers need the mutex to finish, so joining them while holding it would deadlock.
    workers.swap(s.workers);
  }
  for (auto &w : workers) w.join();
  ::close(s.listen_fd);
  ::close(s.wake_pipe[0]);
  ::close(s.wake_pipe[1]);
}

std::string connect_proxy::url() const {
  return "http://127.0.0.1:" + std::to_string(m_impl->port);
}

std::vector<std::string> connect_proxy::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->log;
}

}  // namespace test
