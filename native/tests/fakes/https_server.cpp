#include "fakes/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support.hpp"

namespace test {

namespace {

struct key_deleter {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct cert_deleter {
  void operator()(X509 *c) const { X509_free(c); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, key_deleter>;
using cert_ptr = std::unique_ptr<X509, cert_deleter>;

void check(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509 *cert, X509 *issuer, int nid, const std::string &value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

cert_ptr make_cert(EVP_PKEY *key, EVP_PKEY *signer, X509 *issuer, const std::string &name, long serial,
                   const std::vector<std::string> &dns) {
  cert_ptr cert(X509_new());
  check(cert != nullptr, "new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME *subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(name.c_str()), -1, -1, 0);
  X509 *signer_cert = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer_cert));
  add_extension(cert.get(), signer_cert, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), signer_cert, NID_authority_key_identifier, "keyid:always");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer_cert, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer_cert, NID_ext_key_usage, "serverAuth");
    std::string san;
    for (const auto &d : dns) san += (san.empty() ? "DNS:" : ",DNS:") + d;
    add_extension(cert.get(), signer_cert, NID_subject_alt_name, san);
  }
  check(X509_sign(cert.get(), signer, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string lower(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

struct https_server::impl {
  https_handler handler;
  https_server_options options;
  temp_dir dir;
  std::filesystem::path ca_path;
  SSL_CTX *ctx = nullptr;
  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  std::uint16_t port = 0;
  std::thread acceptor;

  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopping = false;
  std::vector<std::thread> workers;
  std::set<int> open_fds;
  std::vector<http_request> log;
  std::size_t accepted = 0;

  class connection final : public https_connection {
  public:
    connection(impl &server, SSL *ssl) : m_server(server), m_ssl(ssl) {}
    bool write(std::string_view bytes) override {
      while (!bytes.empty()) {
        const int n =
            SSL_write(m_ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    void close() override { m_closed = true; }
    bool stall(std::chrono::milliseconds limit) override {
      std::unique_lock lock(m_server.mutex);
      return m_server.stopped_cv.wait_for(lock, limit, [&] { return m_server.stopping; });
    }
    bool closed() const { return m_closed; }

  private:
    impl &m_server;
    SSL *m_ssl;
    bool m_closed = false;
  };

  void serve(int fd) {
    if (options.stall_handshake) {
      std::unique_lock lock(mutex);
      stopped_cv.wait(lock, [&] { return stopping; });
    } else {
      SSL *ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) serve_requests(ssl);
      SSL_free(ssl);
    }
    {
      std::lock_guard lock(mutex);
      open_fds.erase(fd);
    }
    ::close(fd);
  }

  void serve_requests(SSL *ssl) {
    std::string buffer;
    char chunk[16384];
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      http_request request;
      std::size_t line_end = head.find("\r\n");
      const std::string first = head.substr(0, line_end);
      const auto sp1 = first.find(' ');
      const auto sp2 = first.find(' ', sp1 + 1);
      request.method = first.substr(0, sp1);
      request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line =
            head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[lower(line.substr(0, colon))] = value;
      }
      if (const auto length = request.headers.find("content-length"); length != request.headers.end()) {
        const std::size_t want = std::stoul(length->second);
        while (buffer.size() < want) {
          const int n = SSL_read(ssl, chunk, sizeof chunk);
          if (n <= 0) return;
          buffer.append(chunk, static_cast<std::size_t>(n));
        }
        request.body = buffer.substr(0, want);
        buffer.erase(0, want);
      }
      {
        std::lock_guard lock(mutex);
        log.push_back(request);
      }
      connection conn(*this, ssl);
      handler(request, conn);
      if (conn.closed()) {
        SSL_shutdown(ssl);
        return;
      }
    }
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      // An answer is written as several TLS records: without this the last small one
      // waits for the client's delayed acknowledgement (40 ms per answer).
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        return;
      }
      ++accepted;
      open_fds.insert(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }
};

https_server::https_server(https_handler handler, https_server_options options)
    : m_impl(std::make_unique<impl>()) {
  auto &s = *m_impl;
  // OpenSSL writes through plain write(): a peer that hung up must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  s.handler = std::move(handler);
  s.options = std::move(options);

  key_ptr ca_key(EVP_EC_gen("P-256"));
  key_ptr leaf_key(EVP_EC_gen("P-256"));
  check(ca_key && leaf_key, "key");
  cert_ptr ca = make_cert(ca_key.get(), ca_key.get(), nullptr, "test authority", 1, {});
  cert_ptr leaf =
      make_cert(leaf_key.get(), ca_key.get(), ca.get(), s.options.dns_names.front(), 2, s.options.dns_names);
  s.ca_path = s.dir / "ca.pem";
  for (const auto &[path, cert] :
       {std::pair{s.ca_path, ca.get()}, std::pair{s.dir / "leaf.pem", leaf.get()}}) {
    FILE *f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "certificate file");
    PEM_write_X509(f, cert);
    std::fclose(f);
  }

  s.ctx = SSL_CTX_new(TLS_server_method());
  check(s.ctx != nullptr, "context");
  check(SSL_CTX_use_certificate(s.ctx, leaf.get()) == 1, "use certificate");
  check(SSL_CTX_use_PrivateKey(s.ctx, leaf_key.get()) == 1, "use key");

  s.listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  check(s.listen_fd >= 0, "socket");
  int yes = 1;
  ::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  check(::bind(s.listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0, "bind");
  check(::listen(s.listen_fd, 64) == 0, "listen");
  socklen_t len = sizeof addr;
  ::getsockname(s.listen_fd, reinterpret_cast<sockaddr *>(&addr), &len);
  s.port = ntohs(addr.sin_port);
  check(::pipe(s.wake_pipe) == 0, "pipe");
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

https_server::~https_server() {
  auto &s = *m_impl;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  s.stopped_cv.notify_all();
  const char byte = 1;
  (void)!::write(s.wake_pipe[1], &byte, 1);
  s.acceptor.join();
  {
    std::lock_guard lock(s.mutex);
    workers.swap(s.workers);
  }
  for (auto &w : workers) w.join();
  ::close(s.listen_fd);
  ::close(s.wake_pipe[0]);
  ::close(s.wake_pipe[1]);
  SSL_CTX_free(s.ctx);
}

std::uint16_t https_server::port() const {
  return m_impl->port;
}
std::filesystem::path https_server::ca_file() const {
  return m_impl->ca_path;
}
std::filesystem::path https_server::leaf_file() const {
  return m_impl->ca_path.parent_path() / "leaf.pem";
}

std::vector<std::string> https_server::resolve_entries() const {
  std::vector<std::string> out;
  for (const auto &name : m_impl->options.dns_names) {
    out.push_back(name + ":" + std::to_string(m_impl->port) + ":127.0.0.1");
  }
  return out;
}

std::vector<http_request> https_server::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->log;
}

std::size_t https_server::connections_accepted() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->accepted;
}

std::string http_answer(int status, const std::vector<std::pair<std::string, std::string>> &headers,
                        std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  bool framed = false;
  for (const auto &[name, value] : headers) {
    const std::string key = lower(name);
    if (key == "content-length" || key == "transfer-encoding") framed = true;
    out += name + ": " + value + "\r\n";
  }
  if (!framed) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out.append(body);
  return out;
}

}  // namespace test
