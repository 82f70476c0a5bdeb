#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "toasts.hpp"

namespace {

// Keeps the last toast so the test can activate it; fails when told.
struct recording_notifier final : platform::toast_notifier {
  std::optional<std::string> fail;
  std::string app_id;
  platform::toast last;
  platform::result<> show(std::string_view id, platform::toast t) override {
    if (fail)
      return std::unexpected(platform::error{.kind = platform::error_kind::unavailable, .message = *fail});
    app_id = id;
    last = std::move(t);
    return {};
  }
};

}  // namespace

TEST(Toasts, ShowsTitleAndBodyAndActivatesEachTime) {
  recording_notifier notifier;
  int activations = 0;
  ASSERT_TRUE(
      app::toasts::show_toast(notifier, "com.tarnel.music.desktop", "title", "body", [&] { ++activations; }));
  EXPECT_EQ(notifier.app_id, "com.tarnel.music.desktop");
  EXPECT_EQ(notifier.last.title, "title");
  EXPECT_EQ(notifier.last.text, "body");
  notifier.last.on_activated("launch-args");
  notifier.last.on_activated("");
  EXPECT_EQ(activations, 2);
}

TEST(Toasts, AFailedShowAnswersTheNotifiersMessage) {
  recording_notifier notifier;
  notifier.fail = "notifications are unavailable: there is no session bus";
  EXPECT_EQ(app::toasts::show_toast(notifier, "id", "t", "b", [] {}),
            std::unexpected(std::string("notifications are unavailable: there is no session bus")));
}

TEST(Toasts, AnActivationThatThrowsDoesNotReachTheSystem) {
  recording_notifier notifier;
  ASSERT_TRUE(app::toasts::show_toast(notifier, "id", "t", "b", [] { throw std::runtime_error("boom"); }));
  EXPECT_NO_THROW(notifier.last.on_activated(""));
}
