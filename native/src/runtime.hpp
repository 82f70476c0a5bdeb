#pragma once

#include <cstddef>
#include <memory>

namespace asio {
class io_context;
class thread_pool;
}  // namespace asio

namespace app {

// The shared asynchronous run time: one io_context run by a few worker threads, and the
// blocking pool for disk, credential-store and clipboard work. Made by start-up, it lives
// until the event loop has ended; `stop` finishes queued work's cancellation and joins.
class runtime {
public:
  struct options {
    std::size_t workers = 2;
    std::size_t blocking = 4;
  };
  explicit runtime(const options &opts);
  ~runtime();
  runtime(const runtime &) = delete;
  runtime &operator=(const runtime &) = delete;

  [[nodiscard]] asio::io_context &io();
  [[nodiscard]] asio::thread_pool &pool();
  // Any thread but a worker's; idempotent.
  void stop();

private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

}  // namespace app
