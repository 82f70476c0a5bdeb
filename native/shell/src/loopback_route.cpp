#include "shell/loopback_route.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/random.hpp"
#include "shell/log.hpp"

namespace shell {

struct scheme_responder::state {
  std::mutex mutex;
  std::function<void(scheme_response)> send;  // empty once answered
  std::function<void()> drop;
  ~state() {
    if (send && drop) drop();
  }
};

void scheme_responder::respond(scheme_response response) const {
  if (!m_state) return;
  std::function<void(scheme_response)> send;
  {
    const std::lock_guard lock(m_state->mutex);
    send = std::exchange(m_state->send, nullptr);
  }
  if (send) send(std::move(response));
}

namespace {

bool send_all(int fd, const void *data, std::size_t size) {
  const auto *bytes = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the player dropped the connection while seeking: normal
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

const char *reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void write_response(int fd, bool head_only, const scheme_response &response) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
  bool has_length = false;
  for (const auto &[name, value] : response.headers) {
    if (iequals(name, "Content-Length")) has_length = true;
    if (iequals(name, "Connection")) continue;
    head += fmt::format("{}: {}\r\n", name, value);
  }
  if (!has_length) head += fmt::format("Content-Length: {}\r\n", response.body.size());
  head += "Connection: close\r\n\r\n";
  if (send_all(fd, head.data(), head.size()) && !head_only && !response.body.empty())
    send_all(fd, response.body.data(), response.body.size());
}

void plain_answer(int fd, int status) {
  write_response(fd, false, scheme_response{.status = status, .headers = {}, .body = {}});
  ::close(fd);
}

void serve_connection(int fd, const std::string &secret, const loopback_route::request_fn &on_request) {
  timeval timeout{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string head;
  std::array<char, 4096> buffer{};
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || head.size() > 32 * 1024) {
      ::close(fd);
      return;
    }
    head.append(buffer.data(), static_cast<std::size_t>(n));
  }
  head.resize(head.find("\r\n\r\n"));

  // Request line: METHOD SP /<scheme>/<path> SP HTTP/1.x
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return plain_answer(fd, 400);
  const std::string method = line.substr(0, sp1);
  const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);

  std::vector<std::pair<std::string, std::string>> headers;
  bool authorised = false;
  std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    const std::string field = head.substr(at, end - at);
    at = end + 2;
    const auto colon = field.find(':');
    if (colon == std::string::npos) continue;
    std::string name = field.substr(0, colon);
    std::string value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (iequals(name, loopback_route::secret_header)) {
      authorised = same_secret(value, secret);
      continue;
    }
    headers.emplace_back(std::move(name), std::move(value));
  }
  if (!authorised) return plain_answer(fd, 403);
  if (method != "GET" && method != "HEAD") return plain_answer(fd, 400);

  // "/<scheme>/<path>"; the query stays with the path.
  if (target.size() < 2 || target[0] != '/') return plain_answer(fd, 400);
  const auto slash = target.find('/', 1);
  const std::string scheme = target.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  std::string uri = fmt::format("http://{}.localhost{}", scheme, path);
  if (const auto q = path.find('?'); q != std::string::npos) path.resize(q);

  const bool head_only = method == "HEAD";
  auto state = std::make_shared<scheme_responder::state>();
  state->send = [fd, head_only](scheme_response response) {
    write_response(fd, head_only, response);
    ::close(fd);
  };
  state->drop = [fd] { ::close(fd); };
  on_request(scheme,
             scheme_request{.uri = std::move(uri),
                            .path = std::move(path),
                            .method = method,
                            .headers = std::move(headers),
                            .window = {}},
             scheme_responder(std::move(state)));
}

}  // namespace

std::expected<std::unique_ptr<loopback_route>, std::string> loopback_route::start(request_fn on_request) {
  std::unique_ptr<loopback_route> self(new loopback_route);
  std::array<std::uint8_t, 24> raw{};
  platform::system_random().fill(raw);
  for (const auto b : raw) self->m_secret += fmt::format("{:02x}", b);

  self->m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->m_listen_fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(self->m_listen_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(self->m_listen_fd, 64) != 0 ||
      ::getsockname(self->m_listen_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
    return std::unexpected(fmt::format("loopback listener: {}", std::strerror(errno)));
  self->m_port = ntohs(address.sin_port);
  if (::pipe2(self->m_wake, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));

  self->m_thread = std::thread([listen_fd = self->m_listen_fd, wake = self->m_wake[0],
                                secret = self->m_secret, on_request = std::move(on_request)] {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // One short-lived thread per connection reads the request head, so a slow reader
      // never holds up the next request.
      try {
        std::thread([fd, secret, on_request] { serve_connection(fd, secret, on_request); }).detach();
      } catch (const std::system_error &e) {
        log(log_level::warn, "shell::loopback", fmt::format("no thread for a request: {}", e.what()));
        plain_answer(fd, 503);
      }
    }
  });
  return self;
}

loopback_route::~loopback_route() {
  if (m_thread.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(m_wake[1], &byte, 1);
    m_thread.join();
  }
  if (m_listen_fd >= 0) ::close(m_listen_fd);
  for (const int fd : m_wake)
    if (fd >= 0) ::close(fd);
}

}  // namespace shell
