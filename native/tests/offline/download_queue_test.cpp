/*
 * Checks the queue steps of the Downloader without a running worker or any network. The tests call
 * functions such as enqueue_playlist and cancel_playlist directly, then look at the queue under
 * its mutex, at the signals and at the events collected in a vector. make_current() stands in for
 * the worker taking a playlist. A signal is observed through a registration made before the step
 * that should fire it. The index is a real database in a temporary folder, so status changes are
 * read back from it.
 */
#include <gtest/gtest.h>

#include <map>

#include "fakes/run_async.hpp"
#include "offline/downloader/downloader.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using namespace app::offline;

class DownloaderQueue : public ::testing::Test {
protected:
  DownloaderQueue() {
    auto db = open_index(dir / "index.sqlite");
    EXPECT_TRUE(db.has_value());
    index = std::make_shared<shared_index>();
    index->connection = std::move(*db);
    // Each playlist holds two tracks of its own: one completed, one pending.
    for (const std::string id : {"a", "b", "c", "d"}) {
      // Playlist "a" gets the tracks "a1" and "a2". The first is then marked completed with one
      // attempt and the second stays as stored, so the state events count 1 of 2.
      const std::vector<TrackMeta> tracks{{.id = id + "1", .url = "https://alpha.test/1"},
                                          {.id = id + "2", .url = "https://alpha.test/2"}};
      EXPECT_TRUE(store_playlist(index->connection, PlaylistMeta{.id = id, .title = id}, tracks).has_value());
      EXPECT_TRUE(set_track_status(index->connection, id + "1", TrackStatus::completed, 1).has_value());
    }
    // fetcher and sleeper can be null because no test here runs a download. The probe reads
    // free_bytes at the time of the call, so a test can change the figure between checks.
    d = std::make_shared<Downloader>(DownloaderOptions{
        .account_folder = "/nowhere",
        .fetcher = nullptr,
        .sleeper = nullptr,
        .event_sink = [this](const OfflineEvent &e) { events.push_back(e); },
        .free_space_probe = [this](const std::filesystem::path &) { return free_bytes; },
        .index = index,
        .master_key = {},
        .random = nullptr,
    });
  }

  // The status words of the state events sent so far, as "playlist:word".
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto &e : events) {
      // Events of another kind, such as NeedUrls, are left out of the list.
      if (auto *s = std::get_if<OfflineEvent::State>(&e.value)) out.push_back(s->playlist + ":" + s->status);
    }
    return out;
  }
  // Returns a copy made under the lock, so the caller compares it without holding the mutex.
  std::vector<std::string> pending() {
    std::lock_guard lock(d->queue_mutex);
    return {d->queue.pending_playlists.begin(), d->queue.pending_playlists.end()};
  }
  // Takes the playlist out of the pending list as it becomes current, so it is not in both places
  // at once.
  void make_current(const std::string &id) {
    std::lock_guard lock(d->queue_mutex);
    std::erase(d->queue.pending_playlists, id);
    d->queue.current_playlist = id;
  }
  // Whether a permit or a waiter got the work signal: a fresh wait returns at once.
  bool work_signalled() {
    auto registration = d->work_signal.register_wait();
    // The lambda takes references, which is sound because run_async finishes before d and
    // registration go away. Index 0 means the signal came first, 1 that 20 ms passed without it.
    auto r = test::run_async([](Downloader &dl, signal_registration &reg) -> asio::awaitable<std::size_t> {
      auto raced = co_await (dl.work_signal.wait(reg) || test::delay(20ms));
      co_return raced.index();
    }(*d, registration));
    return r == 0;
  }

  // Makes every index operation fail from here on.
  void break_index() {
    // ASSERT leaves this helper alone, not the test that called it.
    ASSERT_TRUE(index->connection.exec("DROP TABLE playlist_tracks; DROP TABLE playlists;").has_value());
  }
  bool paused(const std::string &id) { return playlist_paused(index->connection, id).value_or(false); }

  // Declared before index and d, so it is destroyed after them and the database is closed before
  // its folder goes.
  test::temp_dir dir;
  std::shared_ptr<shared_index> index;
  std::vector<OfflineEvent> events;
  std::optional<std::uint64_t> free_bytes;
  std::shared_ptr<Downloader> d;
};

TEST_F(DownloaderQueue, EnqueueAppendsOnceButAnnouncesAndWakesEveryTime) {
  enqueue_playlist(*d, "a");
  EXPECT_TRUE(work_signalled());
  // The second call finds "a" already pending: the list stays as it is, yet a second event goes
  // out.
  enqueue_playlist(*d, "a");
  enqueue_playlist(*d, "b");
  EXPECT_EQ(pending(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(states(), (std::vector<std::string>{"a:queued", "a:queued", "b:queued"}));
  EXPECT_TRUE(work_signalled());
  auto *first = std::get_if<OfflineEvent::State>(&events.front().value);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->playlist, "a");
  EXPECT_EQ(first->status, "queued");
  EXPECT_EQ(first->total, 2u);
  EXPECT_EQ(first->completed, 1u);
  EXPECT_EQ(first->failed, 0u);
}

TEST_F(DownloaderQueue, EnqueueOfTheRunningPlaylistAsksForARerun) {
  make_current("a");
  enqueue_playlist(*d, "a");
  EXPECT_TRUE(pending().empty());
  // The running playlist is not put in the list again; the flag alone records that another pass is
  // wanted.
  EXPECT_TRUE(d->queue.rerun_current);
  EXPECT_EQ(states(), (std::vector<std::string>{"a:queued"}));
}

TEST_F(DownloaderQueue, UnstoredPlaylistOrUnreadableIndexSendsNothing) {
  enqueue_playlist(*d, "gone");
  break_index();
  enqueue_playlist(*d, "a");
  EXPECT_TRUE(events.empty());
  // The state event needs the track counts from the index, so it is dropped when they cannot be
  // read. The queue entry does not depend on them and is made all the same.
  EXPECT_EQ(pending(), (std::vector<std::string>{"gone", "a"}));
}

// Of the four stored playlists "b" is pending, "c" is current and "d" waits for addresses. That
// leaves "a" as the idle one to be queued, behind "b".
TEST_F(DownloaderQueue, GoingOnlineQueuesOnlyIdlePlaylists) {
  enqueue_playlist(*d, "b");
  make_current("c");
  {
    std::lock_guard lock(d->queue_mutex);
    d->queue.awaiting_urls.insert("d");
  }
  // Drops the event from queuing "b", so that the checks below see what set_online sends.
  events.clear();

  set_online(*d, false);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(d->queue.is_online);

  // Registered before the call, so the wake-up cannot be missed.
  auto registration = d->state_signal.register_wait();
  set_online(*d, true);
  EXPECT_TRUE(registration.woken());
  EXPECT_TRUE(d->queue.is_online);
  EXPECT_EQ(states(), (std::vector<std::string>{"a:queued"}));
  EXPECT_EQ(pending(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(DownloaderQueue, AddressAnswersActOnlyOnWaitingPlaylists) {
  {
    std::lock_guard lock(d->queue_mutex);
    d->queue.awaiting_urls = {"a", "b"};
    // "c" is marked as refreshed but is not waiting, which separates the two sets in the checks
    // below.
    d->queue.refreshed_once = {"a", "b", "c"};
  }
  accept_fresh_urls(*d, "c");  // not waiting: not queued
  mark_urls_failed(*d, "c");   // not waiting: nothing sent, but forgotten as refreshed
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(d->queue.refreshed_once.contains("c"));

  accept_fresh_urls(*d, "a");
  mark_urls_failed(*d, "b");
  EXPECT_EQ(states(), (std::vector<std::string>{"a:queued", "b:waiting-for-network"}));
  EXPECT_EQ(pending(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(d->queue.refreshed_once.contains("a"));  // a second expiry is not asked again
  EXPECT_FALSE(d->queue.refreshed_once.contains("b"));
  EXPECT_TRUE(d->queue.awaiting_urls.empty());
}

TEST_F(DownloaderQueue, AwaitingPlaylistsAreSortedByteWise) {
  {
    std::lock_guard lock(d->queue_mutex);
    d->queue.awaiting_urls = {"b", "a1", "a", "B", "\xd8\xa7"};
  }
  // Upper case sorts before lower case, as 0x42 is below 0x61. The last name starts with 0xd8 and
  // must compare as an unsigned byte; as a signed one it would come first.
  EXPECT_EQ(awaiting_url_playlists(*d), (std::vector<std::string>{"B", "a", "a1", "b", "\xd8\xa7"}));
}

TEST_F(DownloaderQueue, CancelInterruptsOnlyTheRunningPlaylist) {
  enqueue_playlist(*d, "a");
  enqueue_playlist(*d, "b");
  enqueue_playlist(*d, "c");
  auto cancel_wait = d->cancel_signal.register_wait();
  // "b" is still pending, so it is just removed. The true must not raise the interrupt flag, which
  // would stop whichever playlist is running.
  cancel_playlist(*d, "b", true);
  EXPECT_EQ(pending(), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(d->interrupt);
  EXPECT_FALSE(cancel_wait.woken());

  make_current("a");
  d->queue.rerun_current = true;
  // For the running playlist the last argument decides discard_partial: false keeps the partial
  // data, true below has it discarded.
  cancel_playlist(*d, "a", false);
  EXPECT_TRUE(d->interrupt);
  EXPECT_FALSE(d->discard_partial);
  EXPECT_FALSE(d->queue.rerun_current);
  EXPECT_TRUE(cancel_wait.woken());

  // No worker is there to clear the flag, so the test does it by hand.
  d->interrupt = false;
  cancel_playlist(*d, "a", true);
  EXPECT_TRUE(d->discard_partial);
}

TEST_F(DownloaderQueue, PauseResumeAndRetryKeepTheIndexInStep) {
  enqueue_playlist(*d, "a");
  {
    std::lock_guard lock(d->queue_mutex);
    d->queue.refreshed_once = {"a"};
  }
  pause_playlist(*d, "a");
  EXPECT_TRUE(paused("a"));
  EXPECT_TRUE(pending().empty());
  resume_playlist(*d, "a");
  EXPECT_FALSE(paused("a"));
  // Five attempts on a failed track give retry something to undo: "a2" must come back as pending
  // with 0 attempts.
  ASSERT_TRUE(set_track_status(index->connection, "a2", TrackStatus::failed, 5).has_value());
  retry_playlist(*d, "a");
  const auto tracks = list_playlist_tracks(index->connection, "a");
  ASSERT_TRUE(tracks.has_value());
  EXPECT_EQ((*tracks)[1].status, TrackStatus::pending);
  EXPECT_EQ((*tracks)[1].attempts, 0u);
  EXPECT_EQ(states(), (std::vector<std::string>{"a:queued", "a:paused", "a:queued", "a:queued"}));
  // Resume and retry both queued "a" and both announced it, but it stands in the list once.
  EXPECT_EQ(pending(), (std::vector<std::string>{"a"}));

  break_index();  // index failures do not stop the queue steps
  pause_playlist(*d, "a");
  EXPECT_TRUE(pending().empty());
}

TEST_F(DownloaderQueue, StopClosesTheGateForGoodAndWakesEveryone) {
  enqueue_playlist(*d, "a");
  make_current("a");
  enqueue_playlist(*d, "b");
  auto cancel_wait = d->cancel_signal.register_wait();
  auto state_wait = d->state_signal.register_wait();
  // Clears the events sent before the stop, so any event found at the end came after it.
  events.clear();

  request_stop(*d);
  EXPECT_TRUE(cancel_wait.woken());
  EXPECT_TRUE(state_wait.woken());
  EXPECT_TRUE(work_signalled());
  EXPECT_TRUE(d->interrupt);
  EXPECT_TRUE(pending().empty());
  // The pending list is emptied, but the current playlist stays set while the interrupt flag tells
  // its run to end.
  EXPECT_EQ(d->queue.current_playlist, "a");

  enqueue_playlist(*d, "c");
  mark_urls_failed(*d, "a");
  pause_playlist(*d, "b");
  emit_offline_event(*d, OfflineEvent{.value = OfflineEvent::NeedUrls{.playlist = "a"}});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(paused("b"));  // the index step still runs
  // A second stop must be harmless, as the gate is already closed.
  request_stop(*d);
}

TEST_F(DownloaderQueue, WorkerExitGuardFiresOnAnyEnd) {
  // Registered before the guard's block, whose end runs the destructor that sets the flag and
  // fires the signal.
  auto exit_wait = d->exit_signal.register_wait();
  { worker_exit_guard guard(d); }
  EXPECT_TRUE(d->worker_exited);
  EXPECT_TRUE(exit_wait.woken());
}

// The rule asks for the length and a twentieth more: 1000 + 50 = 1050 is enough and 1049 is not.
// For 1000000 the limit is 1050000. When the free space is unknown the download goes ahead.
TEST_F(DownloaderQueue, FreeSpaceRuleNeedsATwentiethMoreAndSaturates) {
  struct row {
    const char *name;
    std::optional<std::uint64_t> free;
    std::uint64_t length;
    bool ok;
  } cases[] = {
      {"exactly enough", 1050, 1000, true},
      {"one short", 1049, 1000, false},
      {"unknown", std::nullopt, 1000, true},
      {"a million", 1050000, 1000000, true},
      {"a million, one short", 1049999, 1000000, false},
      {"huge length does not wrap", 1u << 30, std::numeric_limits<std::uint64_t>::max() - 5, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    free_bytes = c.free;
    auto r = check_free_space(*d, c.length);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error(), DownloadError::no_space());
    }
  }
  // The extra twentieth would overflow here, so the result stays at the largest 64-bit value
  // instead of wrapping to a smaller one.
  EXPECT_EQ(required_free_bytes(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(DownloaderQueue, TrackStatusGoesToTheIndex) {
  record_track_status(*d, "a2", TrackStatus::downloading, 2);
  const auto tracks = list_playlist_tracks(index->connection, "a");
  ASSERT_TRUE(tracks.has_value());
  // Position 1 is "a2", the second track stored for "a".
  EXPECT_EQ((*tracks)[1].status, TrackStatus::downloading);
  EXPECT_EQ((*tracks)[1].attempts, 2u);
}

}  // namespace
