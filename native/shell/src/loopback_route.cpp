/*
 * Serves HTTP on a loopback port and turns each request that carries the route's secret into a
 * `scheme_request` for the caller's handler. `start` binds the listener and launches one thread
 * running `serve`, which polls the listener, a wake pipe and the connections whose heads are still
 * arriving. A complete head goes to `serve_head`, which refuses it or hands the socket to a
 * `scheme_responder`; from then on the responder's state closes it, not the thread. A connection
 * carries one request, and the destructor stops the thread through the pipe.
 */
#include "shell/loopback_route.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/random.hpp"

namespace shell {

// Owns the duty to finish one request: `send` runs for the first answer, and if none ever came,
// `drop` runs when the last reference goes.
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
    // Emptying `send` under the lock lets only the first answer through; later calls find nothing
    // to run. The call itself happens after unlocking, since writing a large body can block.
    send = std::exchange(m_state->send, nullptr);
  }
  if (send) send(std::move(response));
}

namespace {

// Loops because a send may take only part of the data. MSG_NOSIGNAL makes a closed peer an error
// return instead of a SIGPIPE that would end the process.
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

// Gathers the differences over the full length rather than stopping at the first, so the time
// taken does not tell how many leading characters matched.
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
    // A length given by the handler wins over the body's size, so a HEAD answer can state a size
    // without supplying the body.
    if (iequals(name, "Content-Length")) has_length = true;
    // Skipped because the connection always closes after one response, and the line added below
    // says so.
    if (iequals(name, "Connection")) continue;
    head += fmt::format("{}: {}\r\n", name, value);
  }
  if (!has_length) head += fmt::format("Content-Length: {}\r\n", response.body.size());
  head += "Connection: close\r\n\r\n";
  if (send_all(fd, head.data(), head.size()) && !head_only && !response.body.empty())
    send_all(fd, response.body.data(), response.body.size());
}

// Refusals go out without waiting: a peer that does not read cannot hold the route's thread.
void refuse(int fd, int status) {
  const std::string text =
      fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status, reason(status));
  [[maybe_unused]] const auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

constexpr std::size_t max_head = 32 * 1024;

// The head's lines after the request line, split at CR LF.
std::vector<std::string_view> field_lines(std::string_view head) {
  std::vector<std::string_view> out;
  auto at = head.find("\r\n");
  if (at == std::string_view::npos) return out;
  at += 2;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    // The last field has no CR LF of its own, as `read_some` cuts the head just before the blank
    // line.
    if (end == std::string_view::npos) end = head.size();
    out.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Returns views into `field`, valid only while the head's bytes live. "Range:  bytes=0- " gives
// "Range" and "bytes=0-"; a line without a colon gives two empty views, which `serve_head` skips.
std::pair<std::string_view, std::string_view> split_field(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view value = field.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return {field.substr(0, colon), value};
}

// A whole head (without its blank line) arrived on `fd`: check the secret first, then read
// the request and hand it on. Every path closes `fd` or gives it to the responder.
void serve_head(int fd, std::string_view head, const std::string &secret,
                const loopback_route::request_fn &on_request) {
  const auto fields = field_lines(head);
  bool authorised = false;
  for (const auto field : fields) {
    const auto [name, value] = split_field(field);
    if (iequals(name, loopback_route::secret_header)) authorised = same_secret(value, secret);
  }
  if (!authorised) return refuse(fd, 403);

  // Request line: METHOD SP /<scheme>/<path> SP HTTP/1.x
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  // With a single space both searches find the same one, so there is no target between them.
  if (sp1 == std::string_view::npos || sp2 == sp1) return refuse(fd, 400);
  const std::string method(line.substr(0, sp1));
  const std::string target(line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (method != "GET" && method != "HEAD") return refuse(fd, 400);

  // Copies, not views: the request may outlive the head's buffer, which goes once this call
  // returns.
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto field : fields) {
    const auto [name, value] = split_field(field);
    // The secret stops here and is not passed to the handler.
    if (name.empty() || iequals(name, loopback_route::secret_header)) continue;
    headers.emplace_back(name, value);
  }

  // "/<scheme>/<path>"; the query stays with the path.
  if (target.size() < 2 || target[0] != '/') return refuse(fd, 400);
  const auto slash = target.find('/', 1);
  const std::string scheme = target.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  std::string uri = fmt::format("http://{}.localhost{}", scheme, path);
  if (const auto q = path.find('?'); q != std::string::npos) path.resize(q);

  const bool head_only = method == "HEAD";
  // From here the state owns `fd`: exactly one of `send` and `drop` closes it, so nothing below
  // may close it too.
  auto state = std::make_shared<scheme_responder::state>();
  state->send = [fd, head_only](scheme_response response) {
    write_response(fd, head_only, response);
    ::close(fd);
  };
  state->drop = [fd] { ::close(fd); };
  // Runs on the route's thread, so a handler that takes long, or answers a slow reader from within
  // this call, holds up every other connection.
  on_request(scheme,
             scheme_request{.uri = std::move(uri),
                            .path = std::move(path),
                            .method = method,
                            .headers = std::move(headers),
                            .window = {}},
             scheme_responder(std::move(state)));
}

using steady = std::chrono::steady_clock;

// A connection whose head is incomplete. Nothing closes `fd` on destruction, so whoever removes an
// entry must close it or pass it on. The deadline is set at accept and not extended by arriving
// bytes.
struct pending_head {
  int fd = -1;
  std::string bytes;
  steady::time_point deadline;
};

enum class read_outcome { more, complete, closed };

// Takes what has arrived without waiting; `complete` once the blank line is there.
read_outcome read_some(pending_head &head) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::recv(head.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return read_outcome::more;
    if (n <= 0) return read_outcome::closed;
    // The blank line may be split between reads, so the search restarts three bytes back. With 100
    // bytes held, ending in CR LF CR, it starts at 97 and finds the match once the LF arrives.
    const std::size_t from = head.bytes.size() >= 3 ? head.bytes.size() - 3 : 0;
    head.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    if (const auto end = head.bytes.find("\r\n\r\n", from); end != std::string::npos) {
      head.bytes.resize(end);
      return read_outcome::complete;
    }
    // Tested after the search, so a head that completes in this same read is still accepted, even
    // if it passes the limit by less than one buffer.
    if (head.bytes.size() > max_head) return read_outcome::closed;
  }
}

// The route's one thread: accepts, reads every pending head until its deadline, serves.
void serve(int listen_fd, int wake, const std::string &secret, const loopback_route::request_fn &on_request,
           const loopback_route_options &options) {
  std::vector<pending_head> pending;
  std::vector<pollfd> fds;
  // Answers whether the head left the table (served or closed).
  const auto advance = [&](pending_head &head) {
    switch (read_some(head)) {
      case read_outcome::more:
        return false;
      case read_outcome::complete:
        serve_head(head.fd, head.bytes, secret, on_request);
        return true;
      case read_outcome::closed:
        ::close(head.fd);
        return true;
    }
    return true;
  };
  // Out of descriptors the listener stays readable: look away from it for a moment
  // rather than spin.
  steady::time_point accept_after{};
  for (;;) {
    const bool accepting = steady::now() >= accept_after;
    // Slots 0 and 1 are fixed and `pending[i]` sits at slot i + 2, so `pending` must keep its
    // order until the results have been read.
    fds.assign({{listen_fd, static_cast<short>(accepting ? POLLIN : 0), 0}, {wake, POLLIN, 0}});
    for (const auto &head : pending) fds.push_back({head.fd, POLLIN, 0});
    std::optional<steady::time_point> wake_at;
    if (!accepting) wake_at = accept_after;
    for (const auto &head : pending) wake_at = std::min(wake_at.value_or(head.deadline), head.deadline);
    int timeout = -1;
    if (wake_at) {
      // Rounded up: with 0.4 ms left, rounding down would give 0 and make the loop spin until the
      // deadline passed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - steady::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;

    // Heads first: one that completes leaves room before new connections are counted.
    std::vector<pending_head> kept;
    kept.reserve(pending.size());
    const auto now = steady::now();
    for (std::size_t i = 0; i < pending.size(); ++i) {
      auto &head = pending[i];
      // Arrived data is read before the deadline is checked, so a head that completes just in time
      // is still served.
      if (fds[i + 2].revents != 0 && advance(head)) continue;
      if (now >= head.deadline) {
        ::close(head.fd);
        continue;
      }
      kept.push_back(std::move(head));
    }
    pending = std::move(kept);

    if ((fds[0].revents & POLLIN) == 0) continue;
    for (;;) {
      // On Linux the accepted socket does not inherit the listener's non-blocking mode, so
      // responses can use blocking sends while reads ask for MSG_DONTWAIT.
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          accept_after = steady::now() + std::chrono::milliseconds(100);
        break;  // EAGAIN: nothing more to accept now (the listener does not block)
      }
      // The floor of 1 keeps `front()` valid when `max_pending` is 0. New heads go to the back and
      // the sweep above keeps their order, so the front is the oldest.
      if (pending.size() >= std::max<std::size_t>(options.max_pending, 1)) {
        // The oldest head has waited longest: the likeliest to be stalled or hostile.
        ::close(pending.front().fd);
        pending.erase(pending.begin());
      }
      pending_head head{.fd = fd, .bytes = {}, .deadline = steady::now() + options.head_deadline};
      // The web views send the head with the connection: most are served right here.
      if (!advance(head)) pending.push_back(std::move(head));
    }
  }
  // Closes only unfinished heads; sockets already handed to a responder stay open until answered
  // or dropped.
  for (const auto &head : pending) ::close(head.fd);
}

}  // namespace

std::expected<std::unique_ptr<loopback_route>, std::string> loopback_route::start(
    request_fn on_request, loopback_route_options options) {
  // Owns the descriptors from the start, so each early error return below releases what was opened
  // through the destructor.
  std::unique_ptr<loopback_route> self(new loopback_route);
  std::array<std::uint8_t, 24> raw{};
  platform::system_random().fill(raw);
  for (const auto b : raw) self->m_secret += fmt::format("{:02x}", b);

  self->m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (self->m_listen_fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one; `getsockname` then reads back which.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(self->m_listen_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(self->m_listen_fd, 64) != 0 ||
      ::getsockname(self->m_listen_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
    return std::unexpected(fmt::format("loopback listener: {}", std::strerror(errno)));
  self->m_port = ntohs(address.sin_port);
  if (::pipe2(self->m_wake, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));

  // The thread gets its own copies of the secret and options, and `serve` refers to those, not to
  // members of the object.
  self->m_thread = std::thread([listen_fd = self->m_listen_fd, wake = self->m_wake[0],
                                secret = self->m_secret, on_request = std::move(on_request),
                                options] { serve(listen_fd, wake, secret, on_request, options); });
  return self;
}

// The order matters: wake, join, then close. Closing first could let the system reuse a descriptor
// number the thread still polls. The join waits for a running handler, so the route must not be
// destroyed from inside one.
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
