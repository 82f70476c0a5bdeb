#include "runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace app {

struct runtime::impl {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  asio::thread_pool pool;
  std::vector<std::thread> workers;
  explicit impl(std::size_t blocking) : guard(io.get_executor()), pool(blocking) {}
};

runtime::runtime(const options &opts) : m_impl(std::make_unique<impl>(opts.blocking)) {
  for (std::size_t i = 0; i < opts.workers; ++i) m_impl->workers.emplace_back([this] { m_impl->io.run(); });
}

runtime::~runtime() {
  stop();
}

asio::io_context &runtime::io() {
  return m_impl->io;
}
asio::thread_pool &runtime::pool() {
  return m_impl->pool;
}

void runtime::stop() {
  if (m_impl->workers.empty()) return;
  m_impl->guard.reset();
  m_impl->io.stop();
  for (auto &t : m_impl->workers) t.join();
  m_impl->workers.clear();
  m_impl->pool.stop();
  m_impl->pool.join();
}

}  // namespace app
