#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fakes/notification_service.hpp"
#include "platform/toasts.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the default main context, where the notifier's signals arrive, until `done`.
template <class Pred>
bool pump_until(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(Notifications, ShowUnderTheAppIdAndActivateOnTheDefaultActionOnly) {
  fakes::notification_service service;
  ASSERT_FALSE(service.address().empty()) << "no private session bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", service.address().c_str(), 1);
  std::atomic<int> activations = 0;
  auto shown = platform::system_toasts().show(
      "com.tarnel.music.desktop",
      platform::toast{
          .title = "New", .text = "a <b> & c", .on_activated = [&](std::string_view) { ++activations; }});
  ASSERT_TRUE(shown) << shown.error().message;
  const auto last = service.last();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->app, "com.tarnel.music.desktop");
  EXPECT_EQ(last->title, "New");
  EXPECT_EQ(last->body, "a &lt;b&gt; &amp; c");  // the service reads markup
  service.click(7, "other");
  service.click(7, "default");
  EXPECT_TRUE(pump_until([&] { return activations.load() == 1; }));
  service.click(7, "default");
  EXPECT_TRUE(pump_until([&] { return activations.load() == 2; }));
}

TEST(Notifications, WithoutASessionBusTheFailureSaysSo) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto shown =
      platform::system_toasts().show("x", platform::toast{.title = "t", .text = "b", .on_activated = {}});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind, platform::error_kind::unavailable);
  EXPECT_TRUE(std::string_view(shown.error().message).starts_with("notifications are unavailable: "))
      << shown.error().message;
}
