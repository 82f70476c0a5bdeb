#pragma once
// Internal to the downloader's .cpp files: pulls in Asio's composition machinery.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace app::offline::detail {

// One coroutine parked until another thread wakes it, or until its await is cancelled
// through Asio's per-operation cancellation slot (which is what `a || b` uses to stop
// the loser). Exactly one of wake and cancellation resumes it; a wake that arrives
// before the coroutine parks is kept, so it is never lost.
class parked_waiter {
public:
  // Any thread. Returns false when the waiter was already resumed or woken.
  bool wake(std::error_code ec = {}) {
    std::move_only_function<void(std::error_code)> resume;
    {
      std::lock_guard lock(m_mutex);
      if (m_fired) return false;
      m_fired = true;
      m_code = ec;
      if (!m_resume) return true;
      resume = std::move(m_resume);
    }
    resume(ec);
    return true;
  }

  [[nodiscard]] bool fired() const {
    std::lock_guard lock(m_mutex);
    return m_fired;
  }

  // Fired by a real wake-up rather than by cancellation.
  [[nodiscard]] bool woken() const {
    std::lock_guard lock(m_mutex);
    return m_fired && !m_code;
  }

  // Parks the calling coroutine. Returns the code passed to wake, or operation_aborted
  // when the await was cancelled. Call at most once.
  // `self` must outlive the await (the caller keeps it): GCC 12 mishandles shared_ptr
  // parameters taken by value by a coroutine awaited in the same expression.
  static asio::awaitable<std::error_code> park(const std::shared_ptr<parked_waiter> &self) {
    auto token = asio::experimental::as_tuple(asio::use_awaitable);
    // Named rather than a temporary of the co_await expression: GCC 12 destroys such
    // temporaries twice when they own something (here the shared pointer).
    auto initiate = [self = self](auto handler) mutable {
      auto executor = asio::get_associated_executor(handler);
      auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
      auto slot = asio::get_associated_cancellation_slot(handler);
      std::unique_lock lock(self->m_mutex);
      if (self->m_fired && !self->m_resume) {
        const std::error_code early = self->m_code;
        lock.unlock();
        asio::post(work, [h = std::move(handler), early]() mutable { std::move(h)(early); });
        return;
      }
      self->m_resume = [h = std::move(handler), work](std::error_code code) mutable {
        asio::post(work, [h2 = std::move(h), code]() mutable { std::move(h2)(code); });
      };
      lock.unlock();
      if (slot.is_connected()) {
        slot.assign([weak = std::weak_ptr<parked_waiter>(self)](asio::cancellation_type) {
          if (auto s = weak.lock()) s->wake(asio::error::operation_aborted);
        });
      }
    };
    std::tuple<std::error_code> result =
        co_await asio::async_initiate<decltype(token), void(std::error_code)>(std::move(initiate), token);
    co_return std::get<0>(result);
  }

private:
  mutable std::mutex m_mutex;
  bool m_fired = false;
  std::error_code m_code;
  std::move_only_function<void(std::error_code)> m_resume;
};

}  // namespace app::offline::detail
