/*
 * Runs the asynchronous loop on worker threads and blocking jobs on a separate pool, and shuts
 * both down in order. Writes are counted from posting to completion; `stop` waits for that count
 * to reach zero, up to the drain limit, before it ends the loop and then the pool.
 */
#include "runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "logging.hpp"

namespace app {

struct runtime::impl {
  asio::io_context io;
  // Keeps `run` from returning while the loop has no work; without it the workers could end at
  // once.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  asio::thread_pool pool;
  std::vector<std::thread> workers;
  std::chrono::milliseconds drain_limit;
  std::atomic<bool> stopping = false;
  // Writes queued or running on the pool.
  std::mutex writes_mutex;
  std::condition_variable writes_done;
  std::size_t writes = 0;
  impl(std::size_t blocking, std::chrono::milliseconds drain)
      : guard(io.get_executor()), pool(blocking), drain_limit(drain) {}
};

runtime::runtime(const options &opts) : m_impl(std::make_unique<impl>(opts.blocking, opts.drain_limit)) {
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

void runtime::post_write(std::function<void()> job) {
  auto &me = *m_impl;
  {
    const std::lock_guard lock(me.writes_mutex);
    // Counted before it is posted, so `stop` cannot see zero while a write is still queued.
    ++me.writes;
  }
  asio::post(me.pool, [&me, job = std::move(job)] {
    job();
    const std::lock_guard lock(me.writes_mutex);
    if (--me.writes == 0) me.writes_done.notify_all();
  });
}

bool runtime::stopping() const {
  return m_impl->stopping;
}

void runtime::stop() {
  // The emptied worker list marks a finished stop, so the destructor can call this again.
  if (m_impl->workers.empty()) return;
  m_impl->stopping = true;
  {
    // Stopping the pool drops what it has not started: the writes must be through first.
    std::unique_lock lock(m_impl->writes_mutex);
    if (!m_impl->writes_done.wait_for(lock, m_impl->drain_limit, [&] { return m_impl->writes == 0; }))
      logging::log(
          logging::level::error, "app_lib",
          fmt::format("{} queued writes did not finish before the exit and may be lost", m_impl->writes));
  }
  m_impl->guard.reset();
  // Makes `run` return without waiting for pending operations, so the joins below can finish.
  m_impl->io.stop();
  for (auto &t : m_impl->workers) t.join();
  m_impl->workers.clear();
  m_impl->pool.stop();
  m_impl->pool.join();
}

}  // namespace app
