#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace asio {
class io_context;
class thread_pool;
}  // namespace asio

namespace app {

// The shared asynchronous run time: one io_context run by a few worker threads, and the
// blocking pool for disk, credential-store and clipboard work. Made by start-up, it lives
// until the event loop has ended; `stop` first lets the queued writes finish, then cancels
// the rest and joins.
class runtime {
public:
  struct options {
    std::size_t workers = 2;
    std::size_t blocking = 4;
    // How long `stop` waits for queued writes; those still pending then are logged as lost.
    std::chrono::milliseconds drain_limit{5000};
  };
  explicit runtime(const options &opts);
  ~runtime();
  runtime(const runtime &) = delete;
  runtime &operator=(const runtime &) = delete;

  [[nodiscard]] asio::io_context &io();
  [[nodiscard]] asio::thread_pool &pool();
  // Runs `job` on the blocking pool as a write the user counts on (a state file, the
  // session tokens): `stop` waits for it. Any thread; `job` must not throw.
  void post_write(std::function<void()> job);
  // True from the start of `stop` on: answers can no longer reach a page, so a failing
  // write must say so in the log. Any thread.
  [[nodiscard]] bool stopping() const;
  // Any thread but a worker's or the pool's; idempotent.
  void stop();

private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

}  // namespace app
