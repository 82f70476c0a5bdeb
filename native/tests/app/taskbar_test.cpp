/*
 * Drives the three thumbnail buttons under a window's taskbar preview against a fake taskbar.
 * `init` subclasses the window and adds the buttons, `set_playing` swaps the middle one between
 * play and pause, and clicks arrive as window messages that come out as action names in `actions`.
 * The bar remembers the play state, so buttons added again after a taskbar restart show the
 * current one.
 */
#include "taskbar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/desktop_fakes.hpp"

namespace {

namespace tb = app::taskbar;
constexpr platform::window_handle window = 0x4200007;

class Taskbar : public ::testing::Test {
protected:
  Taskbar() {
    // The sink is held before any test body runs, so a sink that a test offers later is a second
    // one and is ignored.
    bar.hold_sink([this](std::string_view a) { actions.emplace_back(a); });
  }

  fakes::taskbar taskbar;
  tb::thumb_bar bar{taskbar};
  std::vector<std::string> actions;
};

TEST_F(Taskbar, AddsThreeButtonsShowingPlayWithTheirTooltips) {
  bar.set_playing(true);  // before init: dropped
  bar.init(window);
  EXPECT_TRUE(taskbar.subclassed(window, tb::subclass_id));
  const auto shown = taskbar.buttons(window);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->size(), 3U);
  const std::u16string tips[] = {u"آهنگ قبلی", u"پخش", u"آهنگ بعدی"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto &b = (*shown)[i];
    // Ids count from 1, so the button at index 0 has id 1.
    EXPECT_EQ(b.id, i + 1);
    EXPECT_EQ(b.mask, 0xEU);
    EXPECT_EQ(b.flags, platform::thbf_enabled);
    EXPECT_EQ(b.bitmap, 0U);
    EXPECT_EQ(b.tip, tips[i]);
    const auto icon = taskbar.icon(b.icon);
    ASSERT_TRUE(icon) << "each glyph reads as an image";
    EXPECT_EQ(icon->width, 32U);
    EXPECT_EQ(icon->height, 32U);
  }
  EXPECT_EQ(taskbar.updates, 0) << "the value given before init was dropped";
}

TEST_F(Taskbar, TheMiddleButtonFollowsThePlayState) {
  bar.init(window);
  // Kept to show that going back to play reuses the same icon handle and does not make a new one.
  const auto play_icon = (*taskbar.buttons(window))[1].icon;
  bar.set_playing(true);
  const auto pause = (*taskbar.buttons(window))[1];
  EXPECT_NE(pause.icon, play_icon);
  EXPECT_TRUE(taskbar.icon(pause.icon));
  EXPECT_EQ(pause.tip, std::u16string(u"مکث"));
  bar.set_playing(false);
  const auto play = (*taskbar.buttons(window))[1];
  EXPECT_EQ(play.icon, play_icon);
  EXPECT_EQ(play.tip, std::u16string(u"پخش"));
}

TEST_F(Taskbar, ClicksSendTheirActionsAndEveryMessagePassesOn) {
  int inner = 0;
  // The window's own procedure, behind the buttons' subclass.
  taskbar.set_window_subclass(
      window, [&](auto, auto &, auto, auto) { return ++inner, std::int64_t{42}; }, 9, 0);
  bar.hold_sink([](std::string_view) { FAIL() << "the first sink stays"; });
  bar.init(window);
  // Ids 4 and 0 belong to no button: they produce no action but still pass on to the window.
  for (const std::uint32_t id : {1U, 2U, 3U, 4U, 0U}) taskbar.click(window, id);
  // The low word names button 2, but the high word is 0, not the click notification, so no second
  // `toggle` is sent. With the five clicks this makes six messages for `inner`.
  EXPECT_EQ(taskbar.send(window, {.message = platform::wm_command, .wparam = 2, .lparam = 0}), 42)
      << "another notification code";
  EXPECT_EQ(actions, (std::vector<std::string>{"previous", "toggle", "next"}));
  EXPECT_EQ(inner, 6);

  bar.set_playing(true);
  taskbar.click(window, 2);
  EXPECT_EQ(actions.back(), "toggle") << "whatever the button shows";
}

TEST_F(Taskbar, ButtonsComeBackWhenTheTaskbarAnnouncesTheWindowAgain) {
  taskbar.no_button_yet = true;
  bar.init(window);
  EXPECT_FALSE(taskbar.buttons(window)) << "the first attempt fails before the taskbar has the button";
  // There are no buttons to change yet, but the state is kept and used when they are added.
  bar.set_playing(true);
  taskbar.no_button_yet = false;
  taskbar.restart();
  ASSERT_TRUE(taskbar.buttons(window));
  EXPECT_EQ((*taskbar.buttons(window))[1].tip, std::u16string(u"مکث"));

  taskbar.restart();  // the shell restarted
  ASSERT_TRUE(taskbar.buttons(window));
  EXPECT_EQ((*taskbar.buttons(window))[1].tip, std::u16string(u"مکث")) << "with the current play state";
  // One failed attempt in `init`, then one for each of the two restarts.
  EXPECT_EQ(taskbar.adds, 3);
}

TEST_F(Taskbar, AButtonWhoseIconFailedKeepsItsTooltip) {
  taskbar.failing_icons = {0, 2};  // previous and pause
  bar.init(window);
  bar.set_playing(true);
  const auto shown = taskbar.buttons(window);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)[0].icon, 0U);
  EXPECT_EQ((*shown)[0].tip, std::u16string(u"آهنگ قبلی"));
  // The play icon shown first did load, so 0 here means the change to pause cleared it and did not
  // leave the wrong glyph in place.
  EXPECT_EQ((*shown)[1].icon, 0U);
  EXPECT_EQ((*shown)[1].tip, std::u16string(u"مکث"));
  EXPECT_NE((*shown)[2].icon, 0U);
}

}  // namespace
