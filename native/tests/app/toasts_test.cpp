/*
 * Checks that showing a toast passes title, body and application id to the notifier, hands back
 * its failure message, and wires up activation. The recording notifier stands in for the desktop's
 * and keeps the last toast, so a test can activate it by hand after the show has been answered.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "toasts.hpp"

namespace {

using outcome = std::expected<void, std::string>;

// Keeps the last toast so the test can activate it; fails when told. Answers at once.
struct recording_notifier final : platform::toast_notifier {
  std::optional<std::string> fail;
  std::string app_id;
  platform::toast last;
  void show(std::string_view id, platform::toast t, std::function<void(platform::result<>)> done) override {
    // A failing show returns before anything is stored, so `app_id` and `last` keep their earlier
    // values.
    if (fail) {
      done(std::unexpected(platform::error{.kind = platform::error_kind::unavailable, .message = *fail}));
      return;
    }
    app_id = id;
    last = std::move(t);
    done({});
  }
};

// Shows a toast and answers its outcome.
std::optional<outcome> show(recording_notifier &notifier, std::function<void()> activated) {
  // The callback writes to this local by reference, which works because the notifier answers
  // before `show_toast` returns. If no answer came, the result would stay empty and match no
  // outcome.
  std::optional<outcome> answered;
  app::toasts::show_toast(notifier, "com.tarnel.music.desktop", "title", "body", std::move(activated),
                          [&](outcome o) { answered = std::move(o); });
  return answered;
}

}  // namespace

TEST(Toasts, ShowsTitleAndBodyAndActivatesEachTime) {
  recording_notifier notifier;
  int activations = 0;
  EXPECT_EQ(show(notifier, [&] { ++activations; }), outcome());
  EXPECT_EQ(notifier.app_id, "com.tarnel.music.desktop");
  EXPECT_EQ(notifier.last.title, "title");
  EXPECT_EQ(notifier.last.text, "body");
  // The launch argument is not passed on: a filled one and an empty one both count as one
  // activation.
  notifier.last.on_activated("launch-args");
  notifier.last.on_activated("");
  EXPECT_EQ(activations, 2);
}

TEST(Toasts, AFailedShowAnswersTheNotifiersMessage) {
  recording_notifier notifier;
  notifier.fail = "notifications are unavailable: there is no session bus";
  EXPECT_EQ(show(notifier, [] {}),
            outcome(std::unexpected(std::string("notifications are unavailable: there is no session bus"))));
}

TEST(Toasts, AnActivationThatThrowsDoesNotReachTheSystem) {
  recording_notifier notifier;
  // Showing succeeds because the callback has not run yet; it throws when the toast is activated
  // below.
  ASSERT_EQ(show(notifier, [] { throw std::runtime_error("boom"); }), outcome());
  EXPECT_NO_THROW(notifier.last.on_activated(""));
}
