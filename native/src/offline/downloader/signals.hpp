#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace app::offline {

namespace detail {
class parked_waiter;
class signal_core;
}  // namespace detail

// A wait on a signal counts from the moment it is registered, not from the moment the
// task goes to sleep: register, test the condition, then `wait`, and a wake-up given in
// between is not lost. Dropping the registration withdraws it.
class signal_registration {
public:
  signal_registration() = default;
  signal_registration(signal_registration &&other) noexcept;
  signal_registration &operator=(signal_registration &&other) noexcept;
  signal_registration(const signal_registration &) = delete;
  signal_registration &operator=(const signal_registration &) = delete;
  ~signal_registration();

  // Whether a wake-up has reached this registration.
  [[nodiscard]] bool woken() const;

private:
  friend class detail::signal_core;
  signal_registration(detail::signal_core *core, std::shared_ptr<detail::parked_waiter> waiter)
      : m_core(core), m_waiter(std::move(waiter)) {}
  void release();

  detail::signal_core *m_core = nullptr;
  std::shared_ptr<detail::parked_waiter> m_waiter;
  bool m_consumed = false;  // a wait returned on this registration
};

namespace detail {
class signal_core {
public:
  explicit signal_core(bool keeps_permit) : m_keeps_permit(keeps_permit) {}
  ~signal_core();
  signal_core(const signal_core &) = delete;
  signal_core &operator=(const signal_core &) = delete;

  signal_registration register_wait();
  void wake_one();
  void wake_all();
  asio::awaitable<bool> wait(signal_registration &registration);
  void withdraw(const std::shared_ptr<parked_waiter> &waiter, bool consumed);
  [[nodiscard]] std::size_t registered() const;

private:
  const bool m_keeps_permit;
  mutable std::mutex m_mutex;
  bool m_permit = false;
  std::vector<std::shared_ptr<parked_waiter>> m_waiters;  // registration order
};
}  // namespace detail

// Wakes one waiter; with nobody registered it stores one permit (never more), which the
// next wait takes at once. The worker's "there may be work" signal. Any thread.
class wake_one_signal {
public:
  wake_one_signal() : m_core(true) {}
  [[nodiscard]] signal_registration register_wait() { return m_core.register_wait(); }
  void notify_one() { m_core.wake_one(); }
  // True when woken (or a permit was taken), false when the await was cancelled.
  [[nodiscard]] asio::awaitable<bool> wait(signal_registration &registration) {
    return m_core.wait(registration);
  }
  [[nodiscard]] std::size_t registered() const { return m_core.registered(); }

private:
  detail::signal_core m_core;
};

// Wakes every waiter registered at that moment and stores nothing. Any thread.
class wake_all_signal {
public:
  wake_all_signal() : m_core(false) {}
  [[nodiscard]] signal_registration register_wait() { return m_core.register_wait(); }
  void notify_all() { m_core.wake_all(); }
  // True when woken, false when the await was cancelled.
  [[nodiscard]] asio::awaitable<bool> wait(signal_registration &registration) {
    return m_core.wait(registration);
  }
  [[nodiscard]] std::size_t registered() const { return m_core.registered(); }

private:
  detail::signal_core m_core;
};

}  // namespace app::offline
