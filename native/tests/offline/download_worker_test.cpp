/*
 * Runs the offline download worker against a scripted network, with recorded sleeps and events,
 * and checks what it leaves behind. A test seeds the index through the fixture, starts the
 * downloader, waits for an event text such as "state:p1:completed", and then compares index rows,
 * container files and requested addresses. The worker runs on other threads, so the index is
 * touched under its lock once a worker is running, and the queue under a mutex of its own. The
 * folder clean-up is tested apart, on temporary directories without a worker.
 */
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <future>
#include <thread>

#include "fakes/download_fakes.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/track_files.hpp"
#include "offline/downloader/worker.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace app::offline;

// The downloader and decrypts share this key, so a file sealed under other bytes does not open in
// decrypts.
constexpr std::array<std::uint8_t, 32> key{4, 4, 4, 4};

std::string url_of(const std::string &track) {
  return "https://media.alpha.test/" + track;
}

// A worker on a real run time (one thread) and blocking pool, over a real index, with
// the network scripted: every track's body is pattern_bytes(size, seed of its id).
class DownloadWorker : public ::testing::Test {
protected:
  // The body runs after all members are built, so the thread may use io at once. The work guard
  // keeps io.run() from returning while nothing is posted yet.
  DownloadWorker() {
    auto db = open_index(dir / "index.sqlite");
    EXPECT_TRUE(db.has_value());
    index = std::make_shared<shared_index>();
    index->connection = std::move(*db);
    fetch->script = [this](const fetch_request &r) -> fakes::fetch_result {
      return fakes::whole(body_of(r.address));
    };
    runner = std::thread([this] { io.run(); });
  }
  // The worker is stopped first, while the run-time thread can still carry out its last handlers.
  // Then the guard goes and the context stops, so that run() returns and the join can finish. Both
  // joins come before the members that the handlers refer to are destroyed.
  ~DownloadWorker() override {
    if (d) stop();
    work.reset();
    io.stop();
    runner.join();
    pool.join();
  }

  // Size and content follow from the address alone, so a test can work out the expected plaintext
  // itself. The address of "t1" has 27 characters, which gives a body of 70027 bytes.
  static std::vector<std::uint8_t> body_of(const std::string &address) {
    return test::pattern_bytes(70000 + address.size(), std::hash<std::string>{}(address));
  }

  // The pause flag is written under the same hold of the lock, so no other holder sees the
  // playlist before its pause. A failed ASSERT returns from this helper but does not end the
  // calling test.
  void add_playlist(const std::string &id, std::vector<std::string> tracks, bool paused = false) {
    std::vector<TrackMeta> metas;
    for (const auto &t : tracks) metas.push_back({.id = t, .title = t, .url = url_of(t)});
    std::lock_guard lock(index->lock);
    ASSERT_TRUE(store_playlist(index->connection, PlaylistMeta{.id = id, .title = id}, metas));
    ASSERT_TRUE(set_playlist_paused(index->connection, id, paused));
  }
  void set_status(const std::string &track, TrackStatus s) {
    std::lock_guard lock(index->lock);
    ASSERT_TRUE(set_track_status(index->connection, track, s, 0));
  }
  TrackStatus status(const std::string &playlist, const std::string &track) {
    std::lock_guard lock(index->lock);
    const auto rows = list_playlist_tracks(index->connection, playlist);
    for (const auto &r : rows.value())
      if (r.id == track) return r.status;
    ADD_FAILURE() << track;
    return {};
  }
  // Writes a finished container holding the track's body.
  void write_finished(const std::string &track, std::array<std::uint8_t, 32> with_key = key) {
    const auto bytes = body_of(url_of(track));
    auto file = writable_file::create(track_file_path(dir.path(), track));
    ASSERT_TRUE(file.has_value());
    auto writer = create_track_writer(buffered_file_writer(std::move(*file)), master_key_view(with_key),
                                      bytes.size(), keys);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(write_track_bytes(*writer, bytes).has_value());
    auto out = finish_track_writer(std::move(*writer));
    ASSERT_TRUE(out.has_value());
  }
  bool decrypts(const std::string &track) {
    auto reader = open_track_reader(track_file_path(dir.path(), track), master_key_view(key));
    if (!reader) return false;
    // The end of the range is inclusive: 70027 bytes are read as 0 to 70026. Bodies have at least
    // 70000 bytes, so the subtraction cannot wrap.
    auto bytes = read_track_range(*reader, 0, reader->plaintext_length() - 1);
    return bytes && *bytes == body_of(url_of(track));
  }

  // Start-up works on what the index and the folder hold at this moment, so tests of start-up put
  // their rows and files in place first. The options keep pointers to keys and draws, which must
  // outlive the downloader.
  void start() {
    std::filesystem::create_directories(dir / "tracks");
    d = start_downloader(DownloaderOptions{
                             .account_folder = dir.path(),
                             .fetcher = fetch,
                             .sleeper = sleeper,
                             .event_sink = [this](const OfflineEvent &e) { events(e); },
                             .free_space_probe =
                                 [this](const std::filesystem::path &) {
                                   return free_bytes.load() ? std::optional<std::uint64_t>(free_bytes.load())
                                                            : std::nullopt;
                                 },
                             .index = index,
                             .master_key = key,
                             .random = &keys,
                             .backoff_random = &draws,
                         },
                         {.run_time = io.get_executor(), .blocking_pool = pool.get_executor()});
  }
  // The wait is bounded, so a worker that hangs shows as a failed expectation and not as a stuck
  // run. d stays set afterwards, so the destructor requests a stop a second time on the same
  // downloader.
  void stop() {
    request_stop(*d);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!d->worker_exited && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(d->worker_exited);
  }
  // Returns the state words in the order they were sent. For "p1" it drops 7 + 2 = 9 characters,
  // so "state:p1:queued" becomes "queued".
  std::vector<std::string> states_of(const std::string &playlist) {
    std::vector<std::string> out;
    for (const auto &t : events.texts())
      if (t.starts_with("state:" + playlist + ":")) out.push_back(t.substr(7 + playlist.size()));
    return out;
  }

  test::temp_dir dir;
  std::shared_ptr<shared_index> index;
  std::shared_ptr<fakes::scripted_fetch> fetch = std::make_shared<fakes::scripted_fetch>();
  std::shared_ptr<fakes::recording_sleeper> sleeper = std::make_shared<fakes::recording_sleeper>();
  fakes::event_recorder events;
  test::seeded_random keys{11};
  fakes::scripted_random draws;
  std::atomic<std::uint64_t> free_bytes{0};  // 0: the probe cannot tell
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::thread_pool pool{1};
  std::thread runner;
  // Null until start(), which is how the destructor tells whether there is a worker to stop.
  std::shared_ptr<Downloader> d;
};

// The two sets act in opposite ways when they cannot be read. Without the full list b.trx stays,
// although no row is known for it; without the unfinished list c.trx.part and its validator go.
TEST(TracksFolderReconcile, KeepsWhatTheIndexHoldsAndNothingElse) {
  using set = std::unordered_set<std::string>;
  // Suffixes are matched with case and as a whole: "A.TRX", "ab", "f.txt" and "x.validator"
  // survive in each case, while "e.part" is removed in each, even without ".trx" before it.
  const std::vector<std::string> names{"a.trx",           "b.trx",           "c.trx.part", "d.trx.part",
                                       "e.part",          "f.txt",           "ab",         "A.TRX",
                                       "c.trx.validator", "d.trx.validator", "x.validator"};
  struct row {
    const char *name;
    std::optional<set> all, unfinished;
    std::vector<std::string> kept;
  } cases[] = {
      {"index readable",
       set{"a", "c"},
       set{"c"},
       {"A.TRX", "a.trx", "ab", "c.trx.part", "c.trx.validator", "f.txt", "x.validator"}},
      {"all tracks unreadable",
       std::nullopt,
       set{"c"},
       {"A.TRX", "a.trx", "ab", "b.trx", "c.trx.part", "c.trx.validator", "f.txt", "x.validator"}},
      {"unfinished unreadable",
       set{"a", "c"},
       std::nullopt,
       {"A.TRX", "a.trx", "ab", "f.txt", "x.validator"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::temp_dir dir;
    for (const auto &n : names) test::write_file(dir / n, std::vector<std::uint8_t>{1});
    std::filesystem::create_directories(dir / "z.trx");  // a directory is never removed
    reconcile_tracks_folder(dir.path(), c.all, c.unfinished);
    std::vector<std::string> kept;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
      if (!e.is_directory()) kept.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order. Sorting by bytes puts capitals first, hence "A.TRX"
    // at the head of the expected lists.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "z.trx"));
  }
}

TEST_F(DownloadWorker, TracksToFetchAreTheUnfinishedOnesInPlaylistOrder) {
  add_playlist("p1", {"t1", "t2", "t3", "t4", "t5"});
  set_status("t1", TrackStatus::completed);
  set_status("t3", TrackStatus::failed);
  set_status("t4", TrackStatus::downloading);
  // Taken only here, because the helpers above lock the index themselves.
  std::lock_guard lock(index->lock);
  ASSERT_TRUE(index->connection.exec("UPDATE tracks SET status = 'Completed' WHERE id = 't5'").has_value());
  const auto rows = playlist_tracks_to_fetch(index->connection, "p1");
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> ids;
  for (const auto &r : *rows) ids.push_back(r.id + ":" + std::string(serialize_track_status(r.status)));
  // A status text the index does not know (here in another case) reads as pending.
  EXPECT_EQ(ids, (std::vector<std::string>{"t2:pending", "t4:downloading", "t5:pending"}));
  EXPECT_EQ(playlist_track_url(index->connection, "p1", "t2").value(), url_of("t2"));
  // An unknown track or playlist is a successful read without an address, not an error.
  EXPECT_EQ(playlist_track_url(index->connection, "p1", "zz").value(), std::nullopt);
  EXPECT_EQ(playlist_track_url(index->connection, "p2", "t2").value(), std::nullopt);
}

// One "downloading" is expected for each of the two fetched tracks. The paused p2 is not even
// queued.
TEST_F(DownloadWorker, StartUpResetsCutShortTracksQueuesWorkAndDownloadsIt) {
  add_playlist("p1", {"t1", "t2"});
  add_playlist("p2", {"t3"}, /*paused=*/true);
  set_status("t1", TrackStatus::downloading);
  std::filesystem::create_directories(dir / "tracks");
  // No index row names this track, so the start-up clean-up has to remove its file.
  test::write_file(track_file_path(dir.path(), "gone"), std::vector<std::uint8_t>{1});
  start();
  ASSERT_TRUE(events.wait_for("state:p1:completed"));
  EXPECT_EQ(states_of("p1"), (std::vector<std::string>{"queued", "downloading", "downloading", "completed"}));
  EXPECT_TRUE(states_of("p2").empty());
  EXPECT_TRUE(decrypts("t1"));
  EXPECT_TRUE(decrypts("t2"));
  EXPECT_EQ(status("p2", "t3"), TrackStatus::pending);
  EXPECT_FALSE(std::filesystem::exists(track_file_path(dir.path(), "gone")));
  stop();
}

TEST_F(DownloadWorker, StartUpCheckDownloadsAgainWhatNoLongerOpens) {
  add_playlist("p1", {"t1", "t2", "t3", "t4"});
  add_playlist("p2", {"t5"}, /*paused=*/true);
  for (const auto *t : {"t1", "t2", "t3", "t4", "t5"}) set_status(t, TrackStatus::completed);
  std::filesystem::create_directories(dir / "tracks");
  // t1's file is gone, t2's is sealed under another key, t3's cannot be opened for
  // another reason (a link to itself), t4's is sound, t5's is gone but its playlist is
  // paused.
  write_finished("t2", {7, 7, 7});
  // The relative target names the link itself, so opening it fails on a loop and not on a missing
  // file.
  std::filesystem::create_symlink("t3.trx", track_file_path(dir.path(), "t3"));
  write_finished("t4");
  start();
  ASSERT_TRUE(events.wait_for("state:p1:completed")) << testing::PrintToString(events.texts());
  const auto all = events.texts();
  // Both tracks are put back to pending before the playlist is queued, so the pass that follows
  // already sees them as work.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
            (std::vector<std::string>{"track:t1:pending", "track:t2:pending", "state:p1:queued"}));
  std::vector<std::string> fetched;
  for (const auto &r : fetch->requests()) fetched.push_back(r.address);
  EXPECT_EQ(fetched, (std::vector<std::string>{url_of("t1"), url_of("t2")}));
  EXPECT_TRUE(decrypts("t1"));
  EXPECT_TRUE(decrypts("t2"));
  EXPECT_EQ(status("p1", "t3"), TrackStatus::completed);  // kept, with a warning in the log
  EXPECT_EQ(status("p2", "t5"), TrackStatus::pending);
  // The row of t5 was reset, but for a paused playlist no event tells of it.
  EXPECT_EQ(std::count(all.begin(), all.end(), "track:t5:pending"), 0);
  stop();
}

TEST_F(DownloadWorker, PausedPlaylistTakenFromTheQueueIsNotDownloaded) {
  start();
  add_playlist("p1", {"t1"}, /*paused=*/true);
  enqueue_playlist(*d, "p1");
  ASSERT_TRUE(events.wait_for("state:p1:paused"));
  EXPECT_EQ(states_of("p1"), (std::vector<std::string>{"queued", "paused"}));
  EXPECT_TRUE(fetch->requests().empty());
  stop();
}

TEST_F(DownloadWorker, ExpiredAddressWaitsForFreshAddressesThenRunsAgain) {
  std::atomic<int> calls{0};
  fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
    // The answer depends on the count and not on the address, so the unchanged address works on
    // the second request.
    if (calls++ == 0) return std::unexpected(DownloadError::status_code(403));
    return fakes::whole(body_of(r.address));
  };
  add_playlist("p1", {"t1"});
  start();
  ASSERT_TRUE(events.wait_for("need-urls:p1"));
  EXPECT_EQ(awaiting_url_playlists(*d), std::vector<std::string>{"p1"});
  EXPECT_EQ(states_of("p1"), std::vector<std::string>{"queued"});  // no status word for this pass
  accept_fresh_urls(*d, "p1");
  ASSERT_TRUE(events.wait_for("state:p1:completed"));
  EXPECT_TRUE(decrypts("t1"));
  // The worker is still running, so its queue is read under the mutex. The lock ends with the test
  // body, before the destructor calls stop().
  std::lock_guard lock(d->queue_mutex);
  EXPECT_FALSE(d->queue.refreshed_once.contains("p1"));  // the status word cleared it
}

// A missing address does not hold up the rest: t2 is still fetched, and t1 stays pending although
// the pass as a whole ends failed.
TEST_F(DownloadWorker, TrackWithoutAddressAfterARefreshEndsThePassFailed) {
  add_playlist("p1", {"t1", "t2"});
  {
    std::lock_guard lock(index->lock);
    ASSERT_TRUE(index->connection.exec("UPDATE tracks SET remote_url = NULL WHERE id = 't1'").has_value());
  }
  start();
  ASSERT_TRUE(events.wait_for("need-urls:p1"));
  accept_fresh_urls(*d, "p1");  // answered, but still no address for t1
  ASSERT_TRUE(events.wait_for("state:p1:failed"));
  EXPECT_EQ(status("p1", "t1"), TrackStatus::pending);
  EXPECT_TRUE(decrypts("t2"));
  std::lock_guard lock(d->queue_mutex);
  EXPECT_FALSE(d->queue.refreshed_once.contains("p1"));
}

TEST_F(DownloadWorker, PlaylistQueuedWhileItRunsRunsOnceMore) {
  std::atomic<bool> once{false};
  fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
    // exchange returns the old value, so only the first request queues the playlist again.
    if (!once.exchange(true)) enqueue_playlist(*d, "p1");  // offline_sync of the running playlist
    return fakes::whole(body_of(r.address));
  };
  add_playlist("p1", {"t1"});
  start();
  ASSERT_TRUE(events.wait_for("state:p1:completed"));
  // wait_for is satisfied by the first "completed". The second pass adds two more words after it,
  // so the test polls until all six are there.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (states_of("p1").size() < 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  // The second pass finds nothing left to fetch.
  EXPECT_EQ(states_of("p1"), (std::vector<std::string>{"queued", "queued", "downloading", "completed",
                                                       "queued", "completed"}));
  EXPECT_EQ(fetch->requests().size(), 1u);
  stop();
}

TEST_F(DownloadWorker, FullDiskPausesThePlaylist) {
  // Less than the 70027 bytes that t1 needs. The pause is stored in the index, so it outlasts this
  // worker.
  free_bytes = 1000;
  add_playlist("p1", {"t1"});
  start();
  ASSERT_TRUE(events.wait_for("state:p1:no-space"));
  EXPECT_EQ(status("p1", "t1"), TrackStatus::pending);
  std::lock_guard lock(index->lock);
  EXPECT_TRUE(playlist_paused(index->connection, "p1").value());
}

TEST_F(DownloadWorker, StopEndsTheWorkerWhetherIdleOrDownloading) {
  start();
  stop();  // idle

  d.reset();
  events.clear();
  // Fulfilled when the scripted body stalls, so stop() is called in mid-download. A promise takes
  // one value only, so the body may stall just once.
  std::promise<void> stalled;
  fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
    auto a = fakes::whole(body_of(r.address));
    a.pieces.resize(1);
    a.stall = true;
    a.on_stall = [&] { stalled.set_value(); };
    return a;
  };
  add_playlist("p1", {"t1"});
  start();
  ASSERT_EQ(stalled.get_future().wait_for(20s), std::future_status::ready);
  stop();
  EXPECT_EQ(status("p1", "t1"), TrackStatus::pending);
  // "downloading" has not been sent while the first body is still arriving, and the stop adds no
  // word of its own.
  EXPECT_EQ(states_of("p1"), std::vector<std::string>{"queued"});
}

}  // namespace
