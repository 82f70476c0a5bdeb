/*
 * Tests reading text from a fake clipboard, first directly and then through a cache. The fake
 * counts opens and closes, which shows that an opened clipboard is closed again and that the cache
 * avoids needless opens. Its sequence number stands for the clipboard's state, and the cache tests
 * change or hold it to decide when a new read is due.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "clipboard.hpp"
#include "fakes/desktop_fakes.hpp"

namespace cb = app::clipboard;

// The limit counts UTF-16 units, and a text of 2001 is refused whole, not cut to 2000. An unpaired
// surrogate becomes U+FFFD and leaves its neighbours intact.
TEST(ClipboardRead, AnswersTextsUpToTheLimitAndNothingElse) {
  struct {
    const char *name;
    std::optional<std::u16string> text;  // none: only another format
    std::optional<std::string> expected;
  } const cases[] = {
      {"plain link", u"https://example.test/p/1", "https://example.test/p/1"},
      {"persian", u"\u0633\u0644\u0627\u0645", "\u0633\u0644\u0627\u0645"},
      {"pair outside the basic plane", u"a\U0001F3B5", "a\U0001F3B5"},
      {"unpaired high surrogate", std::u16string(u"a") + char16_t(0xD83C) + u"b", "a\uFFFDb"},
      {"unpaired low surrogate at the end", std::u16string(u"a") + char16_t(0xDFB5), "a\uFFFD"},
      {"exactly 2000 units", std::u16string(2000, u'x'), std::string(2000, 'x')},
      {"2001 units", std::u16string(2001, u'x'), std::nullopt},
      {"empty text", u"", std::nullopt},
      {"image only", std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fakes::clipboard board;
    if (c.text) board.set_text(*c.text);
    const auto got = cb::read_clipboard_text(board);
    // Folds the outcome and the text into one optional. As a failure would also look like none
    // here, the next check rules it out.
    EXPECT_EQ(got.result == cb::read::outcome::text ? std::optional(got.text) : std::nullopt, c.expected);
    EXPECT_NE(got.result, cb::read::outcome::failed);
    EXPECT_EQ(board.closes, 1);
  }
}

TEST(ClipboardRead, ABlockWithoutTerminatorOrOfOneByteIsReadSafely) {
  fakes::clipboard board;
  // Five bytes hold two whole units, "hi", with no zero unit after them to end the text.
  board.unicode_block = std::vector<std::uint8_t>{'h', 0, 'i', 0, '!'};  // odd byte left out
  EXPECT_EQ(cb::read_clipboard_text(board).text, "hi");
  // One byte is less than a unit, so this is no text, not a failure.
  board.unicode_block = std::vector<std::uint8_t>{'h'};
  EXPECT_EQ(cb::read_clipboard_text(board).result, cb::read::outcome::no_text);
}

TEST(ClipboardRead, FailuresCloseWhatWasOpened) {
  fakes::clipboard board;
  board.set_text(u"x");
  // The clipboard cannot be opened, so there must be no close; with data_fails below it does open
  // and needs exactly one.
  board.held_by_other = true;
  EXPECT_EQ(cb::read_clipboard_text(board).result, cb::read::outcome::failed);
  EXPECT_EQ(board.closes, 0);
  board.held_by_other = false;
  board.data_fails = true;
  EXPECT_EQ(cb::read_clipboard_text(board).result, cb::read::outcome::failed);
  EXPECT_EQ(board.closes, 1);
}

TEST(ClipboardCache, OpensAgainOnlyAfterAChange) {
  fakes::clipboard board;
  cb::cache cache;
  board.set_text(u"one");
  EXPECT_EQ(cache.read_text(board), "one");
  EXPECT_EQ(cache.read_text(board), "one");
  EXPECT_EQ(board.opens, 1);

  board.unicode_block.reset();  // an image now
  // Raised by hand, because resetting the block directly does not tell the cache of a change.
  ++board.sequence;
  EXPECT_EQ(cache.read_text(board), std::nullopt);
  // The absence of text is remembered too: this second read must not open the clipboard again.
  EXPECT_EQ(cache.read_text(board), std::nullopt);
  EXPECT_EQ(board.opens, 2);
}

TEST(ClipboardCache, AFailedReadIsNotCached) {
  fakes::clipboard board;
  cb::cache cache;
  board.set_text(u"link");
  board.held_by_other = true;
  EXPECT_EQ(cache.read_text(board), std::nullopt);
  // Only the hold is lifted and the text stays the same, so a remembered failure would show up as
  // none here.
  board.held_by_other = false;
  EXPECT_EQ(cache.read_text(board), "link");
}

TEST(ClipboardCache, SequenceZeroReadsEveryTime) {
  fakes::clipboard board;
  cb::cache cache;
  board.set_text(u"a");
  // Zero cannot be used to detect a change, so equal zeros must not count as an unchanged
  // clipboard.
  board.sequence = 0;
  EXPECT_EQ(cache.read_text(board), "a");
  board.set_text(u"b");  // the number stays 0
  EXPECT_EQ(cache.read_text(board), "b");
  EXPECT_EQ(board.opens, 2);
}
