/*
 * Drives the desktop notifier against a fake service on a private session bus, which the process
 * finds through DBUS_SESSION_BUS_ADDRESS. Answers and clicks arrive only while the default main
 * context runs, so the helpers turn it until an outcome or a deadline. The tests cover a service
 * that answers, a bus that cannot be reached and a service that stays silent. Each sets the
 * variable before its first toast, because it holds for the whole process.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "fakes/notification_service.hpp"
#include "platform/toasts.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the default main context, where the notifier's answers and signals arrive, until
// `done`.
template <class Pred>
bool pump_until(Pred done, std::chrono::seconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the loop first turns, so one that already holds returns true at
  // once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the call from blocking, so the deadline is still checked when no event comes;
    // the short sleep keeps the wait from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Shows a toast and waits for its outcome.
std::optional<platform::result<>> show(platform::toast_notifier &notifier, platform::toast t) {
  std::optional<platform::result<>> outcome;
  notifier.show("com.tarnel.music.desktop", std::move(t),
                [&](platform::result<> r) { outcome = std::move(r); });
  pump_until([&] { return outcome.has_value(); });
  // Empty means that no answer came within the limit; a result holding an error means that the
  // notifier reported a failure.
  return outcome;
}

}  // namespace

TEST(Notifications, ShowUnderTheAppIdAndActivateOnTheDefaultActionOnly) {
  fakes::notification_service service;
  ASSERT_FALSE(service.address().empty()) << "no private session bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", service.address().c_str(), 1);
  std::atomic<int> activations = 0;
  const auto shown = show(
      platform::system_toasts(),
      platform::toast{
          .title = "New", .text = "a <b> & c", .on_activated = [&](std::string_view) { ++activations; }});
  ASSERT_TRUE(shown) << "no answer";
  ASSERT_TRUE(*shown) << shown->error().message;
  const auto last = service.last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->app, "com.tarnel.music.desktop");
  EXPECT_EQ(last->title, "New");
  EXPECT_EQ(last->body, "a &lt;b&gt; &amp; c");  // the service reads markup
  service.click(7, "other");
  service.click(7, "default");
  EXPECT_TRUE(pump_until([&] { return activations.load() == 1; }));
  // A second click must count again: the handler stays in place after the first activation.
  service.click(7, "default");
  EXPECT_TRUE(pump_until([&] { return activations.load() == 2; }));
}

TEST(Notifications, WithoutASessionBusTheFailureSaysSo) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  const auto shown =
      show(platform::system_toasts(), platform::toast{.title = "t", .text = "b", .on_activated = {}});
  ASSERT_TRUE(shown) << "no answer";
  ASSERT_FALSE(*shown);
  EXPECT_EQ(shown->error().kind, platform::error_kind::unavailable);
  // Only the fixed beginning is compared; the reason that follows is left open.
  EXPECT_TRUE(std::string_view(shown->error().message).starts_with("notifications are unavailable: "))
      << shown->error().message;
}

// The window's loop runs on while the service says nothing, and the toast then fails.
TEST(Notifications, AServiceThatNeverAnswersHoldsNothingAndTimesOut) {
  fakes::notification_service service({.answers = false});
  ASSERT_FALSE(service.address().empty()) << "no private session bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", service.address().c_str(), 1);
  // A notifier of its own with a short limit, so the test need not sit through whatever limit
  // system_toasts() has.
  const auto notifier = platform::session_bus_toasts({.call_timeout = 300ms});

  std::optional<platform::result<>> outcome;
  notifier->show("id", platform::toast{.title = "t", .text = "b", .on_activated = {}},
                 [&](platform::result<> r) { outcome = std::move(r); });
  // The main context has not run since the call, so an outcome here could only come from within
  // show itself.
  EXPECT_FALSE(outcome.has_value()) << "show must not wait for the service";
  int ticks = 0;
  // A timer on the same loop as the notifier. If waiting for the service blocked that loop,
  // `ticks` would stay at 0.
  const guint ticker = g_timeout_add(
      10,
      [](gpointer n) -> gboolean {
        ++*static_cast<int *>(n);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }, 10s)) << "the time-out never came";
  g_source_remove(ticker);
  EXPECT_GT(ticks, 0) << "the loop stood still while the toast waited";
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().kind, platform::error_kind::unavailable);
  EXPECT_TRUE(std::string_view(outcome->error().message).starts_with("notifications are unavailable: "))
      << outcome->error().message;
}
