/*
 * Runs the download of one track from its index row to its outcome, with the network, the sleeps
 * and the back-off randomness scripted. Each case sets up the index, the queue flags and perhaps a
 * partial file, runs the download, then compares the outcome with the stored status and attempts,
 * the files, the events and the sleeps. Together they fix which failures count an attempt, which
 * keep the partial file and which end the track at once. The queue fields are accessed under its
 * mutex, and a track has to be pending again before another run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/download_fakes.hpp"
#include "fakes/run_async.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/track_download.hpp"
#include "offline/downloader/track_files.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace app::offline;
using fakes::answer;

constexpr std::array<std::uint8_t, 32> key{9, 8, 7, 6, 5, 4, 3, 2, 1};
const std::string address = "https://media.alpha.test/t1";

DownloadError status(std::uint16_t code) {
  return DownloadError::status_code(code);
}

// One track "t1" of playlist "p", downloaded through scripted fakes.
class TrackDownload : public ::testing::Test {
protected:
  TrackDownload() {
    std::filesystem::create_directories(dir / "tracks");
    std::filesystem::create_directories(dir / "images");
    auto db = open_index(dir / "index.sqlite");
    // An ASSERT macro returns from the function and cannot be used in a constructor, so this is an
    // EXPECT.
    EXPECT_TRUE(db.has_value());
    index = std::make_shared<shared_index>();
    index->connection = std::move(*db);
    store_track(TrackMeta{.id = "t1", .title = "one", .url = address});
    d = std::make_shared<Downloader>(DownloaderOptions{
        .account_folder = dir.path(),
        .fetcher = fetch,
        .sleeper = sleeper,
        .event_sink = [this](const OfflineEvent &e) { events(e); },
        .free_space_probe = [this](const std::filesystem::path &) { return free_bytes; },
        .index = index,
        .master_key = key,
        .random = &keys,
        .backoff_random = &draws,
    });
    // The cases call download_track directly, so nothing else marks the playlist as the current
    // one.
    std::lock_guard lock(d->queue_mutex);
    d->queue.current_playlist = playlist;
  }

  void store_track(TrackMeta track) {
    ASSERT_TRUE(store_playlist(index->connection, PlaylistMeta{.id = playlist, .title = "p"}, {&track, 1}));
  }

  // Reads the row from the index afresh, so changes made to status, attempts or address since the
  // last run take effect. The track must still be among those to fetch, which is why cases that
  // loop set it back to pending first.
  TrackOutcome run(const std::string &track = "t1") {
    auto rows = playlist_tracks_to_fetch(index->connection, playlist);
    EXPECT_TRUE(rows.has_value());
    const auto it = std::find_if(rows->begin(), rows->end(), [&](const auto &r) { return r.id == track; });
    EXPECT_NE(it, rows->end());
    const track_to_fetch row = *it;
    return test::run_async(download_track(*d, playlist, row), 30s);
  }

  // (status, attempts) as the index holds them.
  std::pair<TrackStatus, std::uint32_t> stored(const std::string &track = "t1") {
    auto rows = list_playlist_tracks(index->connection, playlist);
    for (const auto &r : rows.value()) {
      if (r.id == track) return {r.status, r.attempts};
    }
    ADD_FAILURE() << "no row for " << track;
    return {};
  }

  // A file that is missing or cannot be opened gives an empty vector, which then fails the
  // comparison with the source.
  std::vector<std::uint8_t> finished(const std::string &track = "t1") {
    auto reader = open_track_reader(track_file_path(dir.path(), track), master_key_view(key));
    if (!reader) return {};
    auto bytes = read_track_range(*reader, 0, reader->plaintext_length() - 1);
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  // A partial file of `source` whose first `chunks` chunks are sealed and intact, with
  // some more bytes that never made a whole chunk.
  void write_partial(const std::vector<std::uint8_t> &bytes, std::size_t chunks) {
    auto file = writable_file::create(part());
    ASSERT_TRUE(file.has_value());
    // The full length is declared although only a part is written, because a resumed answer is
    // checked against the length the partial file was begun with.
    auto writer =
        create_track_writer(buffered_file_writer(std::move(*file)), master_key_view(key), bytes.size(), keys);
    ASSERT_TRUE(writer.has_value());
    // Two chunks give 2 * 65536 + 1000 = 132072 bytes, of which 131072 can be resumed. The source
    // must be at least this long.
    const std::size_t n = chunks * trx_chunk_size + 1000;
    ASSERT_TRUE(write_track_bytes(*writer, {bytes.data(), n}).has_value());
    // The stored validator is the text "v" with its quotes, which the ranged request is expected
    // to send back.
    test::write_file(track_validator_path(dir.path(), "t1"), std::vector<std::uint8_t>{'"', 'v', '"'});
  }

  std::filesystem::path part() const { return track_part_path(dir.path(), "t1"); }

  std::vector<std::string> texts() const { return events.texts(); }
  std::size_t count(const std::string &text) const {
    const auto all = texts();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
  }

  // Declared first and so destroyed last, after the index inside it has been released by the
  // fixture.
  test::temp_dir dir;
  const std::string playlist = "p";
  std::shared_ptr<shared_index> index;
  std::shared_ptr<fakes::scripted_fetch> fetch = std::make_shared<fakes::scripted_fetch>();
  std::shared_ptr<fakes::recording_sleeper> sleeper = std::make_shared<fakes::recording_sleeper>();
  fakes::event_recorder events;
  test::seeded_random keys{3};
  // Kept apart from the random source used for the files, so the scripted bytes are spent on
  // back-off delays alone.
  fakes::scripted_random draws;
  std::optional<std::uint64_t> free_bytes;
  // Declared after the objects its options and callbacks refer to, so the fixture lets go of it
  // before they are destroyed.
  std::shared_ptr<Downloader> d;
  const std::vector<std::uint8_t> source = test::pattern_bytes(1000000, 5);
};

// The upper bound starts at 1000 ms, doubles from the second attempt on and stops at 30000; the
// lower bound is half of it. Attempt 5 gives 8000 to 16000, while attempt 6 would reach 32000 and
// is capped to 15000 to 30000. The row for 40 attempts shows that large counts stay at the cap
// instead of overflowing.
TEST(TrackBackoff, DelaysDoubleWithinTheirRanges) {
  struct row {
    std::uint32_t attempts;
    std::uint64_t low, high;
  } cases[] = {
      {0, 500, 1000},  {1, 500, 1000},   {2, 1000, 2000},   {3, 2000, 4000},
      {4, 4000, 8000}, {5, 8000, 16000}, {6, 15000, 30000}, {40, 15000, 30000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attempts);
    EXPECT_EQ(backoff_delay_ms(c.attempts, 0), c.low);
    // The second argument is a 16-bit draw: 0 gives the lower bound and 65535 exactly the upper
    // one.
    EXPECT_EQ(backoff_delay_ms(c.attempts, 65535), c.high);
    const auto mid = backoff_delay_ms(c.attempts, 32768);
    EXPECT_GT(mid, c.low);
    EXPECT_LT(mid, c.high);
  }
}

TEST_F(TrackDownload, FirstAttemptStoresTheTrackWithOneAttempt) {
  fetch->script = [&](const fetch_request &) { return fakes::whole(source, 10000, "\"a\""); };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::completed, 1u));
  EXPECT_EQ(finished(), source);
  EXPECT_FALSE(std::filesystem::exists(part()));
  EXPECT_FALSE(std::filesystem::exists(track_validator_path(dir.path(), "t1")));
  // The whole list is compared, so an extra, missing or reordered event fails the test.
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"track:t1:downloading", "track:t1:completed", "state:p:downloading"}));
  ASSERT_EQ(fetch->requests().size(), 1u);
  EXPECT_EQ(fetch->requests()[0].start, 0u);
}

TEST_F(TrackDownload, FiveServerErrorsFailTheTrackAfterGrowingBackoffs) {
  fetch->script = [](const fetch_request &) -> fakes::fetch_result { return std::unexpected(status(503)); };
  // Two bytes make one draw, low byte first: 0x00 0x80 is 0x8000 = 32768.
  draws.bytes = {0, 0, 0xff, 0xff, 0, 0x80, 0, 0};  // r = 0, 65535, 32768, 0
  EXPECT_EQ(run(), TrackOutcome::Failed);
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::failed, 5u));
  // The ranges start at 500, 1000, 2000 and 4000 ms, and the draws pick the bottom, the top, the
  // middle and the bottom of them. The fifth failure ends the track, so no fifth sleep follows.
  EXPECT_EQ(sleeper->slept(), (std::vector<std::uint64_t>{500, 2000, 3000, 4000}));
  EXPECT_EQ(count("track:t1:downloading"), 5u);
  EXPECT_EQ(texts().back(), "track:t1:failed");
}

TEST_F(TrackDownload, RetryableFailuresCountOnlyAttemptsThatAddedNothing) {
  // Two failures that add nothing (a 500 and a read time-out), then success: 3 attempts.
  int calls = 0;
  fetch->script = [&](const fetch_request &) -> fakes::fetch_result {
    ++calls;
    if (calls == 1) return std::unexpected(status(500));
    if (calls == 2) return std::unexpected(DownloadError::other("timed out"));
    return fakes::whole(source);
  };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  // Both failures and the final success count, 1 + 1 + 1.
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::completed, 3u));

  // A body broken after two whole chunks added them: that attempt is not counted, and
  // the next one continues after them by range.
  ASSERT_TRUE(set_track_status(index->connection, "t1", TrackStatus::pending, 0));
  std::filesystem::remove(track_file_path(dir.path(), "t1"));
  const auto before = fetch->requests().size();
  // The script below breaks off its first answer, so the counter has to start again.
  calls = 0;
  fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
    if (++calls == 1) {
      auto a = fakes::whole(source, 65536, "\"v1\"");
      // Two pieces of 65536 bytes are exactly two chunks, so 131072 bytes are sealed before the
      // connection fails.
      a.pieces.resize(2);
      a.fail_after = DownloadError::other("connection reset");
      return a;
    }
    return fakes::partial(source, r.start, PartialRange::bounds(r.start, source.size() - 1, source.size()));
  };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  // Only the second, successful attempt counts. Counting the broken one as well would store 2, and
  // a large file on a poor connection could run out of attempts while still making progress.
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::completed, 1u));
  EXPECT_EQ(finished(), source);
  const auto requests = fetch->requests();
  ASSERT_EQ(requests.size(), before + 2);
  EXPECT_EQ(requests.back().start, 131072u);
  // The validator of the broken answer is sent with the range, so that a server whose file has
  // changed can answer with the whole file.
  EXPECT_EQ(requests.back().if_range, "\"v1\"");
}

TEST_F(TrackDownload, ResumeAnswersThatDoNotJoinStartAfreshInTheSameAttempt) {
  const std::uint64_t offset = 131072;
  const std::uint64_t last = source.size() - 1;
  // A partial answer joins only if it starts at 131072 and states a complete length equal to the
  // 1000000 bytes of the partial file. A whole-file answer needs no second request because its
  // body can be used from the start. The other answers are dropped, and a fresh request from byte
  // 0 follows.
  struct row {
    const char *name;
    std::function<fakes::fetch_result()> resumed;  // the answer to the ranged request
    std::size_t requests;                          // in all, the fresh one included
  } cases[] = {
      {"joins",
       [&] { return fakes::partial(source, offset, PartialRange::bounds(offset, last, source.size())); }, 1},
      {"whole file", [&] { return fakes::whole(source); }, 1},
      {"no complete length",
       [&] { return fakes::partial(source, offset, PartialRange::bounds(offset, last, std::nullopt)); }, 2},
      {"another first byte",
       [&] { return fakes::partial(source, 65536, PartialRange::bounds(65536, last, source.size())); }, 2},
      {"another length",
       [&] { return fakes::partial(source, offset, PartialRange::bounds(offset, last, source.size() + 1)); },
       2},
      {"invalid", [&] { return fakes::partial(source, offset, PartialRange::invalid()); }, 2},
      {"416", [&]() -> fakes::fetch_result { return std::unexpected(status(416)); }, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(set_track_status(index->connection, "t1", TrackStatus::pending, 0));
    std::filesystem::remove(track_file_path(dir.path(), "t1"));
    // The previous round finished the track and used up its partial file, so each round needs a
    // new one.
    write_partial(source, 2);
    std::size_t seen = 0;
    fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
      ++seen;
      // Only the ranged request gets the answer under test; the follow-up must start at 0 and
      // receives the whole file.
      if (r.start == offset) {
        EXPECT_EQ(r.if_range, "\"v\"");
        return c.resumed();
      }
      EXPECT_EQ(r.start, 0u);
      return fakes::whole(source);
    };
    EXPECT_EQ(run(), TrackOutcome::Stored);
    EXPECT_EQ(seen, c.requests);
    EXPECT_EQ(finished(), source);
    EXPECT_EQ(stored(), std::make_pair(TrackStatus::completed, 1u));  // 416 counts no attempt
  }
}

TEST_F(TrackDownload, DamagedPartialFileIsDownloadedAfresh) {
  write_partial(source, 2);
  auto bytes = test::read_file(part());
  // One flipped bit makes the first chunk fail its check. The second chunk is still intact, but a
  // resume can only continue an unbroken run from the start, so nothing is kept.
  bytes[trx_header_size + 10] ^= 1;  // inside the first chunk
  test::write_file(part(), bytes);
  fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
    EXPECT_EQ(r.start, 0u);
    return fakes::whole(source);
  };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  EXPECT_EQ(finished(), source);
}

TEST_F(TrackDownload, ExpiredAddressAsksForFreshAddressesOnceThenFails) {
  for (std::uint16_t code : {401, 403, 404, 410}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(set_track_status(index->connection, "t1", TrackStatus::pending, 0));
    {
      std::lock_guard lock(d->queue_mutex);
      // The previous round marked the playlist as refreshed, which would make the first run below
      // fail instead of asking for addresses.
      d->queue.refreshed_once.clear();
    }
    write_partial(source, 1);
    fetch->script = [&](const fetch_request &) -> fakes::fetch_result {
      return std::unexpected(status(code));
    };
    EXPECT_EQ(run(), TrackOutcome::RefreshUrls);
    // The refused request has counted one attempt, but the track stays pending so that it can run
    // again with a fresh address.
    EXPECT_EQ(stored(), std::make_pair(TrackStatus::pending, 1u));
    {
      std::lock_guard lock(d->queue_mutex);
      // The download only reports that it wants new addresses. The test records the refresh
      // itself, which limits the asking to once per playlist.
      d->queue.refreshed_once.insert(playlist);
    }
    EXPECT_EQ(run(), TrackOutcome::Failed);
    // A final failure stores the limit of five attempts at once: the count goes from 1 to 5
    // without three further tries.
    EXPECT_EQ(stored(), std::make_pair(TrackStatus::failed, 5u));
    EXPECT_TRUE(std::filesystem::exists(part()));  // a later retry continues it
  }
}

TEST_F(TrackDownload, OtherStatusesFailAtOnceAndDeleteThePartialFile) {
  for (std::uint16_t code : {400, 302, 416, 418}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(set_track_status(index->connection, "t1", TrackStatus::pending, 0));
    std::filesystem::remove(part());
    // With a partial file a 416 would first lead to a fresh request, as in the resume cases above.
    if (code != 416) write_partial(source, 1);  // 416 fails only on a fresh request
    fetch->script = [&](const fetch_request &) -> fakes::fetch_result {
      return std::unexpected(status(code));
    };
    EXPECT_EQ(run(), TrackOutcome::Failed);
    EXPECT_EQ(stored(), std::make_pair(TrackStatus::failed, 5u));
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(track_validator_path(dir.path(), "t1")));
    // Trying again would bring the same answer, so the track fails without any back-off.
    EXPECT_TRUE(sleeper->slept().empty());
  }
}

TEST_F(TrackDownload, MissingAddressAsksOnceThenSkipsWithoutADownloadingEvent) {
  ASSERT_TRUE(index->connection.exec("UPDATE tracks SET remote_url = NULL").has_value());
  EXPECT_EQ(run(), TrackOutcome::RefreshUrls);
  {
    std::lock_guard lock(d->queue_mutex);
    d->queue.refreshed_once.insert(playlist);
  }
  EXPECT_EQ(run(), TrackOutcome::Skipped);
  // Skipping counts no attempt and leaves the track pending, so it can still be fetched once an
  // address is known.
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::pending, 0u));
  EXPECT_TRUE(texts().empty());
  EXPECT_TRUE(fetch->requests().empty());
}

TEST_F(TrackDownload, SixNetworkFailuresLeaveThePlaylistWaitingForTheNetwork) {
  fetch->script = [](const fetch_request &) -> fakes::fetch_result {
    return std::unexpected(DownloadError::network());
  };
  EXPECT_EQ(run(), TrackOutcome::WaitingForNetwork);
  // The sixth failure in a row gives up, which leaves five waits between the requests.
  EXPECT_EQ(fetch->requests().size(), 6u);
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::pending, 0u));  // network failures count no attempt
  // Between failures: "waiting-for-network" after the failure and again from the wait,
  // which gives up on news after 30 s and tries again.
  EXPECT_EQ(sleeper->slept(), std::vector<std::uint64_t>(5, 30000));
  // Five gaps with two events each make ten; the sixth failure adds none.
  EXPECT_EQ(count("state:p:waiting-for-network"), 10u);
  std::lock_guard lock(d->queue_mutex);
  // The failures alone have marked the queue offline, with no report from the front end.
  EXPECT_FALSE(d->queue.is_online);
}

TEST_F(TrackDownload, RetryableFailureWhileMarkedOfflineIsANetworkFailure) {
  int calls = 0;
  fetch->script = [&](const fetch_request &) -> fakes::fetch_result {
    if (++calls > 1) return fakes::whole(source);
    std::lock_guard lock(d->queue_mutex);
    // Without this flag the 503 would count an attempt and sleep for a back-off of at least 500
    // ms.
    d->queue.is_online = false;  // the front end reports the device offline meanwhile
    return std::unexpected(status(503));
  };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  // The single attempt is the successful one.
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::completed, 1u));
  EXPECT_EQ(sleeper->slept(), std::vector<std::uint64_t>{30000});  // the network wait, no back-off
}

TEST_F(TrackDownload, NetworkWaitEndsWhenConnectivityChanges) {
  {
    std::lock_guard lock(d->queue_mutex);
    d->queue.is_online = false;
  }
  // Marks only the 30 s network wait as blocking, so that the signal, and not the end of the
  // sleep, lets the download go on.
  sleeper->blocking = [](std::uint64_t ms) { return ms == 30000; };
  // The device comes online while the download waits (the core of set_online(true)).
  sleeper->on_sleep = [&](std::uint64_t) {
    {
      std::lock_guard lock(d->queue_mutex);
      // The state changes under the lock before the signal is sent, so the woken download reads
      // the new value.
      d->queue.is_online = true;
    }
    d->state_signal.notify_all();
  };
  fetch->script = [&](const fetch_request &) { return fakes::whole(source); };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  // The queue was offline from the start, so the wait is announced before any request is made.
  EXPECT_EQ(texts().front(), "state:p:waiting-for-network");
}

TEST_F(TrackDownload, CancelDuringBackoffReturnsAtOnce) {
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    ASSERT_TRUE(set_track_status(index->connection, "t1", TrackStatus::pending, 0));
    // Cancelling in the first round leaves its marks on the shared downloader. Without the resets
    // the second round would stop before its first request.
    d->interrupt = false;
    d->discard_partial = false;
    {
      std::lock_guard lock(d->queue_mutex);
      d->queue.current_playlist = playlist;
    }
    write_partial(source, 1);
    fetch->script = [](const fetch_request &) -> fakes::fetch_result { return std::unexpected(status(503)); };
    sleeper->blocking = [](std::uint64_t) { return true; };
    // Cancels from inside the back-off sleep, the moment at which the download has nothing else to
    // wake it.
    sleeper->on_sleep = [&](std::uint64_t) { cancel_playlist(*d, playlist, discard); };
    EXPECT_EQ(run(), TrackOutcome::Interrupted);
    // The 503 was counted before the sleep began, so the attempt remains stored although the run
    // was interrupted.
    EXPECT_EQ(stored(), std::make_pair(TrackStatus::pending, 1u));
    EXPECT_EQ(std::filesystem::exists(part()), !discard);  // pause keeps it, removal deletes it
    EXPECT_EQ(std::filesystem::exists(track_validator_path(dir.path(), "t1")), !discard);
  }
}

TEST_F(TrackDownload, TooLittleSpaceLeavesTheTrackPendingAndThePartialFileUnchanged) {
  write_partial(source, 2);
  const auto before = test::read_file(part());
  // The continued file still needs (1000000 - 131072) * 1.05 bytes.
  free_bytes = required_free_bytes(source.size() - 131072) - 1;
  fetch->script = [&](const fetch_request &r) {
    return fakes::partial(source, r.start, PartialRange::bounds(r.start, source.size() - 1, source.size()));
  };
  EXPECT_EQ(run(), TrackOutcome::DiskFull);
  // A full disk is not the fault of the track: no attempt is counted, and it can run again when
  // there is room.
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::pending, 0u));
  // The bytes are compared in full, so the space test has to come before anything in the file is
  // cut or appended.
  EXPECT_EQ(test::read_file(part()), before);

  std::filesystem::remove(part());
  // A fresh file needs room for the whole body, 1050000 bytes, so one byte less is offered.
  free_bytes = required_free_bytes(source.size()) - 1;  // a fresh file
  fetch->script = [&](const fetch_request &) { return fakes::whole(source); };
  EXPECT_EQ(run(), TrackOutcome::DiskFull);
  EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(TrackDownload, InterruptedBeforeStartingTouchesNothing) {
  d->interrupt = true;
  EXPECT_EQ(run(), TrackOutcome::Interrupted);
  EXPECT_TRUE(fetch->requests().empty());
  // Not even the downloading event may appear, since the flag is looked at before the track is
  // announced.
  EXPECT_TRUE(texts().empty());
}

TEST_F(TrackDownload, EmptyAnswerIsRetriedLikeAnyOtherFailure) {
  int calls = 0;
  fetch->script = [&](const fetch_request &) {
    // An empty body is an error of the writer and not of the connection, yet it takes the ordinary
    // path: one counted attempt, one back-off, then success on the second.
    return ++calls == 1 ? fakes::whole({}) : fakes::whole(source);
  };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  EXPECT_EQ(stored(), std::make_pair(TrackStatus::completed, 2u));
  EXPECT_EQ(sleeper->slept().size(), 1u);
}

TEST_F(TrackDownload, TrackCoverIsStoredAfterTheTrackWhenItCan) {
  store_track(TrackMeta{.id = "t1", .title = "one", .image = "https://img.alpha.test/c", .url = address});
  fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
    // The track and its cover go through the same fetcher, so the script tells them apart by
    // address.
    if (r.address == address) return fakes::whole(source);
    return fakes::whole({'I', 'M', 'G'});
  };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  EXPECT_EQ(test::read_file(dir / "images" / "t1"), (std::vector<std::uint8_t>{'I', 'M', 'G'}));
  // The index holds the bare file name inside the images folder, not a path.
  EXPECT_EQ(list_playlist_tracks(index->connection, playlist).value()[0].local_image, "t1");

  // A cover that cannot be fetched leaves the track completed without one.
  ASSERT_TRUE(index->connection.exec("UPDATE tracks SET local_image = NULL, status = 'pending'").has_value());
  std::filesystem::remove(dir / "images" / "t1");
  fetch->script = [&](const fetch_request &r) -> fakes::fetch_result {
    if (r.address == address) return fakes::whole(source);
    return std::unexpected(status(404));
  };
  EXPECT_EQ(run(), TrackOutcome::Stored);
  EXPECT_FALSE(list_playlist_tracks(index->connection, playlist).value()[0].local_image);
}

TEST_F(TrackDownload, IdThatBreaksTheRuleNeverNamesAFile) {
  // An index from an older layout, or edited by hand.
  store_track(TrackMeta{.id = "x", .title = "x", .url = address});
  // The row is stored under a valid id and then renamed in both tables, so that the playlist still
  // leads to the track.
  ASSERT_TRUE(index->connection
                  .exec("UPDATE tracks SET id = '../../evil' WHERE id = 'x';"
                        "UPDATE playlist_tracks SET track_id = '../../evil' WHERE track_id = 'x'")
                  .has_value());
  fetch->script = [&](const fetch_request &) { return fakes::whole(source); };
  EXPECT_EQ(run("../../evil"), TrackOutcome::Failed);
  // The id is refused before any request or file access, and the track is marked as finally failed
  // so that it is not picked up again and again.
  EXPECT_EQ(stored("../../evil"), std::make_pair(TrackStatus::failed, 5u));
  EXPECT_TRUE(fetch->requests().empty());
  // Joined to the tracks folder, the id would climb two levels: tracks/../../evil.trx lies beside
  // the account folder, which is the place checked here.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "evil.trx"));
}

}  // namespace
