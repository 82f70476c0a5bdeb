/*
 * Puts text on the desktop clipboard and reads it back through the app's reader on a worker
 * thread. Meanwhile the main thread keeps the GTK loop turning, as waiting on the future alone
 * would stop it. Sequence numbers from two reads show that a change is counted.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "clipboard.hpp"
#include "platform/clipboard.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the main loop until the worker's answer is there.
template <class T>
T pump(std::future<T> &answer) {
  while (answer.wait_for(1ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  return answer.get();
}

std::future<app::clipboard::read> read_on_worker() {
  return std::async(std::launch::async,
                    [] { return app::clipboard::read_clipboard_text(platform::system_clipboard()); });
}

}  // namespace

TEST(DesktopClipboard, ReadsTheTextAndCountsChanges) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkClipboard *board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

  gtk_clipboard_set_text(board, "https://example.test/\u0633", -1);
  auto first = read_on_worker();
  const auto one = pump(first);
  ASSERT_EQ(one.result, app::clipboard::read::outcome::text);
  EXPECT_EQ(one.text, "https://example.test/\u0633");

  gtk_clipboard_set_text(board, "second", -1);
  // Gives the change time to arrive, but at most 200 iterations, so a counter that never moves
  // fails the test instead of hanging it.
  for (int i = 0; i < 200 && platform::system_clipboard().sequence_number() == one.sequence; ++i)
    g_main_context_iteration(nullptr, FALSE);
  auto again = read_on_worker();
  const auto two = pump(again);
  EXPECT_EQ(two.text, "second");
  EXPECT_NE(two.sequence, 0U);
  EXPECT_NE(two.sequence, one.sequence);
}
