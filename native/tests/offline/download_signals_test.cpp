/*
 * Checks two signals that coroutines sleep on: one wakes all registered waiters, the other wakes a
 * single waiter or keeps a permit. A waiter registers first and sleeps afterwards, so a
 * notification in between still reaches it. Racing a wait against a timer turns a missed wake into
 * a result instead of a hang.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "fakes/run_async.hpp"
#include "offline/downloader/signals.hpp"

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using app::offline::wake_all_signal;
using app::offline::wake_one_signal;

// Races a registered wait against a short timer: 0 when the signal won, 1 when the
// timer did (the wait was cancelled and must have let go).
template <class Signal>
asio::awaitable<std::size_t> race(Signal &signal, app::offline::signal_registration &registration) {
  // The operator cancels the loser and resumes only when both sides have finished, so the wait no
  // longer uses the registration once this returns.
  auto r = co_await (signal.wait(registration) || test::delay(30ms));
  co_return r.index();
}

TEST(WakeAllSignal, WakeBetweenRegisteringAndSleepingIsNotLost) {
  wake_all_signal signal;
  auto registration = signal.register_wait();
  signal.notify_all();  // the waiter is still testing its condition
  EXPECT_TRUE(registration.woken());
  EXPECT_EQ(test::run_async(race(signal, registration)), 0u);
}

TEST(WakeAllSignal, StoresNothingAndWakesEveryRegisteredWaiter) {
  wake_all_signal signal;
  signal.notify_all();  // nobody registered: lost by design
  auto late = signal.register_wait();
  EXPECT_EQ(test::run_async(race(signal, late)), 1u);

  auto body = [](wake_all_signal &s) -> asio::awaitable<int> {
    auto a = s.register_wait();
    auto b = s.register_wait();
    // A posted handler never runs inline, so the notification comes after this coroutine has moved
    // on to its waits.
    asio::post(co_await asio::this_coro::executor, [&s] { s.notify_all(); });
    auto both = co_await (s.wait(a) && s.wait(b));
    co_return static_cast<int>(std::get<0>(both)) + static_cast<int>(std::get<1>(both));
  };
  EXPECT_EQ(test::run_async(body(signal)), 2);
  // The object `late` is still alive here, so the count reaches zero without waiting for its
  // destructor.
  EXPECT_EQ(signal.registered(), 0u);
}

TEST(WakeAllSignal, CancelledWaitWithdrawsAndLaterWaitsStillWake) {
  wake_all_signal signal;
  {
    auto registration = signal.register_wait();
    EXPECT_EQ(test::run_async(race(signal, registration)), 1u);
  }
  EXPECT_EQ(signal.registered(), 0u);
  auto body = [](wake_all_signal &s) -> asio::awaitable<std::size_t> {
    auto registration = s.register_wait();
    asio::post(co_await asio::this_coro::executor, [&s] { s.notify_all(); });
    co_return co_await race(s, registration);
  };
  EXPECT_EQ(test::run_async(body(signal)), 0u);
}

TEST(WakeOneSignal, KeepsAtMostOnePermit) {
  wake_one_signal signal;
  signal.notify_one();
  // The second call finds a permit already kept and adds nothing: the first wait below uses it up
  // and the second times out.
  signal.notify_one();
  auto first = signal.register_wait();
  EXPECT_EQ(test::run_async(race(signal, first)), 0u);
  auto second = signal.register_wait();
  EXPECT_EQ(test::run_async(race(signal, second)), 1u);
}

TEST(WakeOneSignal, WakesOneRegisteredWaiterAndSkipsCancelledOnes) {
  wake_one_signal signal;
  auto body = [](wake_one_signal &s) -> asio::awaitable<int> {
    {
      auto gone = s.register_wait();
      co_await race(s, gone);  // cancelled and withdrawn
    }
    auto a = s.register_wait();
    auto b = s.register_wait();
    s.notify_one();  // reaches a, which has not gone to sleep yet
    auto ra = co_await race(s, a);
    auto rb = co_await race(s, b);
    // Packs both results into one number: 1 is the wanted order, 10 would mean that b woke instead
    // of a, and 11 that neither did.
    co_return static_cast<int>(ra * 10 + rb);
  };
  EXPECT_EQ(test::run_async(body(signal)), 1);  // a woke (0), b timed out (1)
}

TEST(WakeOneSignal, WakeTakenByAWaiterThatLeftBecomesAPermit) {
  wake_one_signal signal;
  {
    auto leaving = signal.register_wait();
    // The registration is destroyed without ever sleeping. Its wake must pass on, or the next
    // waiter would sleep although work had been announced.
    signal.notify_one();
  }
  auto next = signal.register_wait();
  EXPECT_EQ(test::run_async(race(signal, next)), 0u);
}

}  // namespace
