/*
 * Checks the start-up test for an outdated WebView2 runtime: reading the major version from a
 * version text, then logging a warning and showing a message box when it is below the minimum. A
 * version that is missing or cannot be read counts as no reason to warn. The last test asks the
 * real system runtime instead of a fake.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "fakes/platform_fakes.hpp"
#include "webview_check.hpp"

namespace wc = app::webview_check;
using namespace std::chrono_literals;

TEST(WebviewCheck, ReadsTheMajorVersion) {
  // The part before the first dot counts, with surrounding white space trimmed, including the
  // no-break space, and one leading plus allowed. The rest must be digits that fit 32 bits:
  // 4294967295 is read, 4294967296 is not.
  struct {
    const char *text;
    std::optional<std::uint32_t> major;
  } const cases[] = {
      {"119.0.2151.97", 119},
      {"120.0.0.0", 120},
      {" 95 .1", 95},
      {"110", 110},
      {"+7.1", 7},
      {"\u00a0118\t.0", 118},
      {"4294967295.0", 4294967295U},
      // unreadable
      {"", std::nullopt},
      {"-1.0", std::nullopt},
      {"1a.0", std::nullopt},
      {"4294967296.0", std::nullopt},
      {"+", std::nullopt},
      {".1", std::nullopt},
      {"++1", std::nullopt},
      {"1 2.0", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wc::major_version(c.text), c.major);
  }
}

TEST(WebviewCheck, WarnsAndShowsTheBoxOnlyForAnOldRuntime) {
  struct {
    // Besides an old version this can be a current one, an unreadable one, no version or an error;
    // these last four must all stay silent.
    platform::result<std::optional<std::string>> answer;
    const char *warning;  // null: nothing logged or shown
  } const cases[] = {
      {std::optional<std::string>("119.0.2151.97"), "WebView2 119.0.2151.97 is older than 120"},
      {std::optional<std::string>(" 95 .1"), "WebView2  95 .1 is older than 120"},
      {std::optional<std::string>("110"), "WebView2 110 is older than 120"},
      {std::optional<std::string>("120.0.0.0"), nullptr},
      {std::optional<std::string>("-1.0"), nullptr},
      {std::optional<std::string>(), nullptr},  // a null text reads as empty
      {std::unexpected(platform::error{.kind = platform::error_kind::unavailable, .message = "no runtime"}),
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.warning ? c.warning : "silent");
    fakes::webview_runtime runtime;
    runtime.answer = c.answer;
    auto box = std::make_unique<fakes::message_box>();
    std::vector<std::string> warnings;
    wc::check_webview2(
        {.runtime = runtime, .box = *box, .warn = [&](std::string_view m) { warnings.emplace_back(m); }});
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty());
      EXPECT_TRUE(box->shown().empty());
      continue;
    }
    // The version is logged as the runtime gave it, not trimmed, so ` 95 .1` leaves two spaces
    // after `WebView2`.
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    // The box may come up after the check has returned, so the test waits for it before reading
    // what was shown.
    ASSERT_TRUE(box->wait_for(1, 5s));
    const auto shown = box->shown().front();
    EXPECT_EQ(shown.caption, "rizav uvaro");
    EXPECT_EQ(shown.text, wc::warning_text());
    EXPECT_EQ(shown.icon, platform::message_box_icon::warning);
    EXPECT_TRUE(shown.topmost);
    EXPECT_TRUE(shown.right_to_left);
  }
}

TEST(WebviewCheck, WarningTextIsTwoParagraphsWithZeroWidthNonJoiners) {
  const std::string text = wc::warning_text();
  const auto gap = text.find("\n\n");
  ASSERT_NE(gap, std::string::npos);
  // No line break may follow the blank line, which makes it exactly two paragraphs.
  EXPECT_EQ(text.find('\n', gap + 2), std::string::npos);
  std::size_t joins = 0;
  // The joiner is three bytes in UTF-8 and cannot match from its own second byte, so moving on by
  // one byte counts each once.
  for (auto at = text.find("\u200c"); at != std::string::npos; at = text.find("\u200c", at + 1)) ++joins;
  EXPECT_EQ(joins, 3U);
  // `find` gives the first joiner; if that comes after the gap, so do the others.
  EXPECT_LT(gap, text.find("\u200c"));  // all three in the second paragraph
}

TEST(WebviewCheck, ThisMachinesRuntimeCountsAsCurrent) {
  const auto answer = platform::system_webview_runtime().installed_version();
  // Fails both when the query gives an error and when it succeeds without finding a version.
  ASSERT_TRUE(answer && answer->has_value());
  // An unreadable version becomes 0 here and fails, although the start-up check would let it pass
  // silently.
  EXPECT_GE(wc::major_version(**answer).value_or(0), wc::minimum_major);
}
