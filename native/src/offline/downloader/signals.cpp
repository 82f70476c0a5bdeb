#include "offline/downloader/signals.hpp"

#include <algorithm>

#include "offline/downloader/parked.hpp"

namespace app::offline {

signal_registration::signal_registration(signal_registration &&other) noexcept
    : m_core(other.m_core), m_waiter(std::move(other.m_waiter)), m_consumed(other.m_consumed) {
  other.m_core = nullptr;
}

signal_registration &signal_registration::operator=(signal_registration &&other) noexcept {
  if (this != &other) {
    release();
    m_core = other.m_core;
    m_waiter = std::move(other.m_waiter);
    m_consumed = other.m_consumed;
    other.m_core = nullptr;
  }
  return *this;
}

signal_registration::~signal_registration() {
  release();
}

bool signal_registration::woken() const {
  return m_waiter && m_waiter->woken();
}

void signal_registration::release() {
  if (m_core != nullptr && m_waiter) m_core->withdraw(m_waiter, m_consumed);
  m_core = nullptr;
  m_waiter.reset();
}

namespace detail {

signal_core::~signal_core() {
  // A parked coroutine must never be left holding the run time's work: resume it.
  std::vector<std::shared_ptr<parked_waiter>> waiters;
  {
    std::lock_guard lock(m_mutex);
    waiters.swap(m_waiters);
  }
  for (auto &w : waiters) w->wake(asio::error::operation_aborted);
}

signal_registration signal_core::register_wait() {
  auto waiter = std::make_shared<parked_waiter>();
  std::lock_guard lock(m_mutex);
  m_waiters.push_back(waiter);
  return signal_registration(this, std::move(waiter));
}

void signal_core::wake_one() {
  std::unique_lock lock(m_mutex);
  while (!m_waiters.empty()) {
    auto waiter = m_waiters.front();
    m_waiters.erase(m_waiters.begin());
    // A waiter that was cancelled meanwhile refuses the wake-up; try the next one.
    if (waiter->wake()) return;
  }
  if (m_keeps_permit) m_permit = true;
}

void signal_core::wake_all() {
  std::vector<std::shared_ptr<parked_waiter>> waiters;
  {
    std::lock_guard lock(m_mutex);
    waiters.swap(m_waiters);
  }
  for (auto &w : waiters) w->wake();
}

asio::awaitable<bool> signal_core::wait(signal_registration &registration) {
  auto waiter = registration.m_waiter;
  if (!waiter) co_return true;
  {
    std::lock_guard lock(m_mutex);
    if (m_permit && !waiter->fired()) {
      m_permit = false;
      std::erase(m_waiters, waiter);
      waiter->wake();
    }
  }
  const std::error_code ec = co_await parked_waiter::park(waiter);
  registration.m_consumed = true;
  co_return !ec;
}

void signal_core::withdraw(const std::shared_ptr<parked_waiter> &waiter, bool consumed) {
  std::lock_guard lock(m_mutex);
  const auto before = m_waiters.size();
  std::erase(m_waiters, waiter);
  // A wake-one that reached a waiter which then left without taking it is handed back
  // as a permit, so it still reaches the next wait.
  if (m_keeps_permit && before == m_waiters.size() && waiter->woken() && !consumed) {
    m_permit = true;
  }
}

std::size_t signal_core::registered() const {
  std::lock_guard lock(m_mutex);
  return m_waiters.size();
}

}  // namespace detail
}  // namespace app::offline
