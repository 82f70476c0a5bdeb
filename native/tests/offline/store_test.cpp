/*
 * Tests the per-account store below the command layer: opening and adopting folders, serving
 * tracks and images over the media protocol, and the clear, wipe and removal steps. The store
 * fixture runs an `io_context` on its own thread for the download workers and remembers each store
 * it opened, because a worker must have ended before its executors go away. The protocol tests
 * mostly skip the store and call the response builder with a folder, a key and a cache of open
 * readers. Files are sealed with a known key first, so served bytes can be compared with the plain
 * input.
 */
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/data_protection_fake.hpp"
#include "fakes/platform_fakes.hpp"
#include "fakes/run_async.hpp"
#include "offline/crypto/file_io.hpp"
#include "offline/index/index.hpp"
#include "offline/maintenance.hpp"
#include "offline/protocol.hpp"
#include "offline/store.hpp"
#include "support.hpp"

namespace {

using namespace app::offline;
namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

void touch(const fs::path &path, std::string_view text = "x") {
  fs::create_directories(path.parent_path());
  test::write_file(path, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

// Seals `plain` as a finished container at `path` under `key`.
void write_sealed_track(const fs::path &path, const master_key &key, std::span<const std::uint8_t> plain) {
  // The plain length is given when the writer is created, before the first byte is written.
  // Finishing consumes the writer, and the file is then taken back out and closed explicitly so
  // that a late write error is noticed.
  fs::create_directories(path.parent_path());
  test::seeded_random random(3);
  auto file = writable_file::create(path);
  ASSERT_TRUE(file.has_value());
  auto writer = create_track_writer(buffered_file_writer(std::move(*file)), key, plain.size(), random);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(write_track_bytes(*writer, plain).has_value());
  auto out = finish_track_writer(std::move(*writer));
  ASSERT_TRUE(out.has_value());
  auto done = out->into_file();
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->close().has_value());
}

// Matches the name exactly, including case, and returns the first hit.
std::optional<std::string> header(const shell::scheme_response &r, std::string_view name) {
  for (const auto &[n, v] : r.headers)
    if (n == name) return v;
  return std::nullopt;
}

// A throw-away local data folder, the fake data protection and a small run time for
// the stores' download workers; every store opened here is stopped at the end.
class OfflineStoreTest : public ::testing::Test {
protected:
  // The thread starts in the constructor body, when the members below are already built. The work
  // guard keeps `run` from returning while there is nothing to do.
  OfflineStoreTest() {
    folders.local = dir / "local";
    runner = std::thread([this] { io.run(); });
  }
  ~OfflineStoreTest() override {
    for (auto &store : opened) {
      // The order matters. The worker is asked to stop and gets up to 20 seconds while the
      // `io_context` still runs, since it needs that thread to finish. After that the stores are
      // released, the guard is dropped so that `run` can return, and the threads are joined.
      request_stop(*store->downloader);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!store->downloader->worker_exited && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(store->downloader->worker_exited);
    }
    opened.clear();
    work.reset();
    runner.join();
    pool.join();
  }

  // Builds a new environment on each call, but the pointers lead to the same fakes. A failure set
  // up on `protection` therefore reaches the next store that is opened.
  store_environment env() {
    return store_environment{
        .folders = &folders,
        .protection = &protection,
        .random = &random,
        .executors = {.run_time = io.get_executor(), .blocking_pool = pool.get_executor()},
        .client = {.allowed_domains = {"alpha.test"}, .test_resolve = {}, .test_ca_file = {}},
        .event_sink = [](const OfflineEvent &) {},
        .free_space = [](const fs::path &) { return std::optional<std::uint64_t>(); },
    };
  }

  // A store that opened is remembered for the destructor. Tests open through this helper because a
  // store opened directly would not be stopped there.
  store_result<std::shared_ptr<OfflineStore>> open(const std::string &account) {
    auto store = open_store(env(), account);
    if (store) opened.push_back(*store);
    return store;
  }

  [[nodiscard]] fs::path base() const { return dir / "local" / "DoderiZirir" / "offline"; }
  [[nodiscard]] fs::path account(const std::string &id) const {
    return base() / "accounts" / account_folder_name(id);
  }

  // An older layout in the base folder: an index with one playlist, a key and a track file.
  void make_older_layout() {
    // Builds the layout with the real key and index functions, so an account that adopts it can
    // open both. The track file holds just "x", which is enough because these tests check where it
    // is and do not play it.
    fs::create_directories(base());
    auto key = load_or_create_master_key(base() / "master.key", protection, random);
    ASSERT_TRUE(key.has_value());
    auto db = open_index(base() / "index.sqlite");
    ASSERT_TRUE(db.has_value());
    const std::vector<TrackMeta> tracks{{.id = "t1", .url = "https://alpha.test/t1"}};
    ASSERT_TRUE(store_playlist(*db, PlaylistMeta{.id = "old", .title = "Old"}, tracks).has_value());
    touch(base() / "tracks" / "t1.trx");
  }

  test::temp_dir dir;
  fakes::known_folders folders;
  test::fake_data_protection protection;
  test::seeded_random random{11};
  asio::io_context io;
  // Declared after `io`, whose executor it takes. It is optional so that the destructor can drop
  // it early.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  asio::thread_pool pool{1};
  std::thread runner;
  std::vector<std::shared_ptr<OfflineStore>> opened;
};

// Takes the index lock, so the caller must not hold it. A listing that fails gives 0 as well.
std::size_t playlist_count(OfflineStore &store) {
  std::lock_guard lock(store.index->lock);
  auto listed = list_playlists(store.index->connection);
  return listed ? listed->size() : 0;
}

// '4' is 0x34 and '2' is 0x32, which gives "u3432". The leading "u" keeps the name non-empty for
// an empty account. Encoding bytes, not characters, turns é into c3a9 and leaves no slash or line
// break in the folder name.
TEST(AccountFolderName, EncodesEveryByteInLowerCaseHex) {
  EXPECT_EQ(account_folder_name("42"), "u3432");
  EXPECT_EQ(account_folder_name(""), "u");
  EXPECT_EQ(account_folder_name("\xc3\xa9/\n"), "uc3a92f0a");
}

TEST(ValidateIds, FirstBadIdFailsTheCheck) {
  // 128 characters is the longest id allowed; one more is refused.
  const std::string max(128, 'a');
  struct {
    const char *name;
    std::string playlist;
    // The track ids go through the same rule as the playlist id, and the check reads past a good
    // one: "ok" followed by "../x" still fails.
    std::vector<TrackMeta> tracks;
    bool ok;
  } cases[] = {
      {"128 allowed characters", max, {}, true},
      {"all classes", "aZ09-_", {{.id = "t-1"}}, true},
      {"129 characters", max + "a", {}, false},
      {"empty", "", {}, false},
      {"dot", "a.b", {}, false},
      {"space", "a b", {}, false},
      {"bad track after good", "p", {{.id = "ok"}, {.id = "../x"}}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = validate_ids(c.playlist, c.tracks);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), "invalid-id");
    }
  }
}

// A wait that loses a race must leave the queue. Otherwise the next release would go to a waiter
// that no longer exists, and the gate would stay shut.
TEST(AccountGate, HeldGateWaitsAndACancelledWaitHoldsNothing) {
  using namespace asio::experimental::awaitable_operators;
  account_gate gate;
  ASSERT_TRUE(gate.try_acquire());
  // The gate comes in as a parameter because a coroutine does not keep a lambda's captures alive.
  // Index 0 would mean that the gate was acquired, index 1 that the timer ended first.
  auto raced = [](account_gate &g) -> asio::awaitable<std::size_t> {
    auto r = co_await (g.acquire() || test::delay(std::chrono::milliseconds(20)));
    co_return r.index();
  };
  EXPECT_EQ(test::run_async(raced(gate)), 1u);  // the timer won; the wait was withdrawn

  auto released_meanwhile = [](account_gate &g) -> asio::awaitable<bool> {
    // The release is posted instead of called, so that it runs after the coroutine has begun to
    // wait on the held gate.
    asio::post(co_await asio::this_coro::executor, [&g] { g.release(); });
    co_return co_await g.acquire();
  };
  EXPECT_TRUE(test::run_async(released_meanwhile(gate)));
  // The waiter now owns the gate, so a second attempt must fail. A single release then makes it
  // free again.
  EXPECT_FALSE(gate.try_acquire());
  gate.release();
  EXPECT_TRUE(gate.try_acquire());
}

TEST_F(OfflineStoreTest, OpensTheAccountsFolderWithItsFiles) {
  auto store = open("42");
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_EQ((*store)->account, "42");
  EXPECT_EQ((*store)->account_folder, account("42"));
  EXPECT_EQ(account("42").filename(), "u3432");
  for (const char *item : {"tracks", "images", "master.key", "index.sqlite"})
    EXPECT_TRUE(fs::exists(account("42") / item)) << item;
  // Opening a store does not open its tracks; readers enter the cache when they are first
  // requested.
  EXPECT_TRUE((*store)->open_tracks.entries.empty());
}

TEST_F(OfflineStoreTest, WithoutLocalFolderTheOpenFailsAndCreatesNothing) {
  folders.local.reset();
  auto store = open("42");
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error(), "unknown path");
  // The failure comes before a folder is created.
  EXPECT_FALSE(fs::exists(dir / "local"));
}

// A key file that cannot be unsealed makes the existing tracks unreadable for good. The open
// therefore succeeds with a new key and drops them.
TEST_F(OfflineStoreTest, UnusableKeyStartsTheStoreAfresh) {
  fs::create_directories(account("a"));
  touch(account("a") / "master.key", "not a sealed blob");
  touch(account("a") / "tracks" / "t.trx");
  auto store = open("a");
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_FALSE(fs::exists(account("a") / "tracks" / "t.trx"));
  // Loading creates a key when there is none, so the equality below also proves that the new key
  // was written to disk.
  auto reloaded = load_or_create_master_key(account("a") / "master.key", protection, random);
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_EQ(*reloaded, (*store)->key());
}

// The counterpart to the unusable key: here the key is intact, but data protection fails at the
// moment. The open has to fail and leave the files, because replacing the key would lose tracks
// that a later try could still read.
TEST_F(OfflineStoreTest, UnavailableKeyFailsTheOpenAndKeepsTheFiles) {
  fs::create_directories(account("a"));
  {
    // Saves a real key first, so the open below finds a good file and fails only through the
    // prepared error.
    auto first = load_or_create_master_key(account("a") / "master.key", protection, random);
    ASSERT_TRUE(first.has_value());
  }
  touch(account("a") / "tracks" / "t.trx");
  protection.fail_next_unprotect({.message = "no session", .code = 0x80090345});
  auto store = open("a");
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().starts_with("master key unavailable for now")) << store.error();
  EXPECT_TRUE(fs::exists(account("a") / "tracks" / "t.trx"));
}

TEST_F(OfflineStoreTest, FirstAccountAdoptsTheOlderLayout) {
  make_older_layout();
  auto store = open("42");
  ASSERT_TRUE(store.has_value()) << store.error();
  // The playlist came with the adopted index; a newly created one would be empty.
  EXPECT_EQ(playlist_count(**store), 1u);
  EXPECT_TRUE(fs::exists(account("42") / "tracks" / "t1.trx"));
  // The items are moved, not copied, so a later account finds nothing to adopt.
  for (const char *item : {"index.sqlite", "master.key", "tracks"})
    EXPECT_FALSE(fs::exists(base() / item)) << item;
}

TEST_F(OfflineStoreTest, AnotherAccountsStoreBlocksAdoptionIntoANewFolder) {
  make_older_layout();
  // A lone `master.key` in another account's folder is enough to count as a store. As account 42
  // has no folder yet, it starts empty and the older files stay where they are.
  touch(account("other") / "master.key");
  auto store = open("42");
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_EQ(playlist_count(**store), 0u);
  EXPECT_TRUE(fs::exists(base() / "index.sqlite"));
}

// The difference from the case above is that account 42 already has a folder, so another account's
// store no longer stands in the way.
TEST_F(OfflineStoreTest, AnExistingFolderAdoptsWhateverOthersHold) {
  make_older_layout();
  touch(account("other") / "master.key");
  fs::create_directories(account("42") / "tracks");  // empty: removed, then replaced
  auto store = open("42");
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_EQ(playlist_count(**store), 1u);
  EXPECT_TRUE(fs::exists(account("42") / "tracks" / "t1.trx"));
}

TEST_F(OfflineStoreTest, AnItemInBothPlacesFailsTheOpenAndLeavesTheRestForLater) {
  make_older_layout();
  // The account's own `tracks` folder is not empty this time, so it cannot be replaced without
  // losing `mine.trx`.
  touch(account("42") / "tracks" / "mine.trx");
  auto failed = open("42");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "offline-adopt: tracks is in both places");
  EXPECT_TRUE(fs::exists(account("42") / "master.key"));  // moved before the clash
  // The items move one after another and stop at the clash: the key is already in the new place,
  // while the index still waits in the old one.
  EXPECT_TRUE(fs::exists(base() / "index.sqlite"));

  fs::remove_all(account("42") / "tracks");
  // The second open continues from the half-moved state. It accepts the key that is already in
  // place and moves what is left.
  auto store = open("42");
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_EQ(playlist_count(**store), 1u);
  EXPECT_FALSE(fs::exists(base() / "index.sqlite"));
}

// ---- the media protocol ---------------------------------------------------------------

TEST(TrxRange, FollowsTheGrammar) {
  // Short enough that the limit on open-ended ranges does not show. That limit appears in the row
  // with length 2000000, where "bytes=0-" ends at 524287, which is 524288 bytes.
  constexpr std::uint64_t L = 1000;
  struct {
    // A suffix counts from the end: "bytes=-500" of 1000 starts at 1000 - 500 = 500. An end past
    // the track is cut to 999, an end that is not a number counts as open, and from a list of
    // ranges the first one is taken.
    const char *header;
    std::uint64_t length;
    // Unusable and unsatisfiable differ. 18446744073709551616 is 2^64 and does not fit, so the
    // header is ignored and the range starts at 0. One less does fit, lies past the end and is
    // refused.
    bool refused;
    std::uint64_t first, last;
  } cases[] = {
      // valid
      {"bytes=100-199", L, false, 100, 199},
      {"bytes=-500", L, false, 500, 999},
      {"  bytes= +5 - 9 ", L, false, 5, 9},
      {"bytes=0-10, 20-30", L, false, 0, 10},
      {"bytes=0-", 2000000, false, 0, 524287},
      {"bytes=5-abc", L, false, 5, 999},
      {"bytes=900-99999", L, false, 900, 999},
      // unusable: whole track from 0
      {"bytes=500-100", L, false, 0, 999},
      {"bytes=-5000", L, false, 0, 999},
      {"Bytes=0-10", L, false, 0, 999},
      {"bytes =0-10", L, false, 0, 999},
      {"bytes=abc", L, false, 0, 999},
      {"items=0-10", L, false, 0, 999},
      {"bytes=18446744073709551616-", L, false, 0, 999},
      {"bytes=+-3", L, false, 0, 999},
      // unsatisfiable
      {"bytes=1000-", L, true, 0, 0},
      {"bytes=-0", L, true, 0, 0},
      {"bytes=18446744073709551615-", L, true, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    const auto r = resolve_range(c.header, c.length);
    EXPECT_EQ(r.unsatisfiable, c.refused);
    // A refused range has no meaningful bounds, so they are not compared.
    if (c.refused) continue;
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.last, c.last);
  }
}

TEST(TrxRange, HeaderWithBytesOutsideVisibleAsciiCountsAsAbsent) {
  shell::scheme_request request;
  // The byte 0x7f makes the whole header count as missing, while the tab below is allowed and
  // stays in the value. The two spellings of the name show that its case does not matter.
  request.headers = {{"range", "bytes=0-1\x7f"}};
  EXPECT_FALSE(range_of(request).has_value());
  request.headers = {{"Range", "bytes=0-1\t"}};
  EXPECT_EQ(range_of(request), "bytes=0-1\t");
}

class TrxResponse : public ::testing::Test {
protected:
  TrxResponse() {
    // A fixed key, from 1 up to 31 * 7 + 1 = 218, which still fits in a byte.
    for (std::uint8_t i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }

  // Calls the response builder directly with the temporary folder as the account folder, so no
  // store or worker is involved. The cache is kept between calls within one test.
  shell::scheme_response get(std::string_view path, std::optional<std::string> range = std::nullopt) {
    return build_trx_response(dir.path(), key, cache, path, range);
  }

  test::temp_dir dir;
  master_key key{};
  open_track_cache cache;
};

TEST_F(TrxResponse, ServesRangesWithTheirHeaders) {
  // Larger than the 524288-byte limit, so a limited answer can be told from a complete one.
  const bytes plain = test::pattern_bytes(2000000);
  write_sealed_track(dir / "tracks" / "abc.trx", key, plain);

  const auto whole = get("/track/abc");
  ASSERT_EQ(whole.status, 200);
  // Without a range the whole track comes back; the limit applies to open-ended ranges.
  EXPECT_EQ(whole.body, plain);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Content-Type", "audio/mpeg"},
      {"Accept-Ranges", "bytes"},
      {"Content-Length", "2000000"},
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
  // Compares whole vectors, so the order of the headers is fixed along with their values.
  EXPECT_EQ(whole.headers, expected);

  const auto open_ended = get("/track/abc", "bytes=0-");
  ASSERT_EQ(open_ended.status, 206);
  EXPECT_EQ(open_ended.body.size(), 524288u);
  EXPECT_EQ(header(open_ended, "Content-Range"), "bytes 0-524287/2000000");
  EXPECT_EQ(open_ended.headers.back().first, "Content-Range");

  const auto middle = get("/track/abc", "bytes=100-199");
  ASSERT_EQ(middle.status, 206);
  // The range includes both ends, so 100-199 is 100 bytes, while the iterator end at 200 is
  // exclusive.
  EXPECT_EQ(middle.body, bytes(plain.begin() + 100, plain.begin() + 200));
  EXPECT_EQ(header(middle, "Content-Length"), "100");
  EXPECT_EQ(header(middle, "Content-Range"), "bytes 100-199/2000000");

  // The last byte is 1999999, so a start at 2000000 is refused, and the answer carries the total
  // length for the client.
  const auto past_end = get("/track/abc", "bytes=2000000-");
  EXPECT_EQ(past_end.status, 416);
  const std::vector<std::pair<std::string, std::string>> refused{{"Content-Range", "bytes */2000000"},
                                                                 {"Access-Control-Allow-Origin", "*"}};
  EXPECT_EQ(past_end.headers, refused);
  EXPECT_TRUE(past_end.body.empty());
  EXPECT_EQ(cache.entries.size(), 1u);  // one reader for all of them
}

TEST_F(TrxResponse, PathsAndIds) {
  write_sealed_track(dir / "tracks" / "abc.trx", key, test::pattern_bytes(10));
  const std::string long_id(128, 'x');
  write_sealed_track(dir / "tracks" / (long_id + ".trx"), key, test::pattern_bytes(10));
  // An unfinished download next to the real tracks; asking for "part" must not find it.
  touch(dir / "tracks" / "part.trx.part");
  struct {
    // A doubled leading slash is accepted, but a trailing one is not, and the kind is matched with
    // its case. Percent escapes end in 404, and "/image/abc" does not find the track with that
    // name.
    std::string path;
    int status;
  } cases[] = {
      {"/track/abc", 200},  {"//track/abc", 200},     {"/track/" + long_id, 200},
      {"/track/abc/", 404}, {"/track/", 404},         {"/track", 404},
      {"/TRACK/abc", 404},  {"/track/a%2Db", 404},    {"/track/" + long_id + "x", 404},
      {"/track/nope", 404}, {"/track/part", 404},     {"/video/abc", 404},
      {"/image/abc", 404},  {"/track/..%2Fabc", 404},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = get(c.path);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 404) {
      EXPECT_EQ(r.headers,
                (std::vector<std::pair<std::string, std::string>>{{"Access-Control-Allow-Origin", "*"}}));
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST_F(TrxResponse, TrackUnderAnotherKeyOrEmptyTrack) {
  master_key other = key;
  // One flipped bit is enough to make a different key.
  other[0] ^= 1;
  write_sealed_track(dir / "tracks" / "foreign.trx", other, test::pattern_bytes(10));
  write_sealed_track(dir / "tracks" / "empty.trx", key, {});
  EXPECT_EQ(get("/track/foreign").status, 404);
  // A track that could not be opened leaves no reader in the cache.
  EXPECT_TRUE(cache.entries.empty());
  for (const std::optional<std::string> &range :
       {std::optional<std::string>(), std::optional<std::string>("bytes=0-")}) {
    const auto r = get("/track/empty", range);
    // An empty track has no byte to serve, so the answer is 416 with or without a range.
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(header(r, "Content-Range"), "bytes */0");
  }
}

TEST_F(TrxResponse, DamagedChunkAnswers500AndStaysCached) {
  write_sealed_track(dir / "tracks" / "t.trx", key, test::pattern_bytes(1000));
  auto raw = test::read_file(dir / "tracks" / "t.trx");
  // Byte 100 lies beyond what is checked on opening: the track opens and is cached, and the damage
  // shows when the chunk is read. That is why the answer is 500 and not the 404 of a track that
  // fails to open.
  raw[100] ^= 0xff;
  test::write_file(dir / "tracks" / "t.trx", raw);
  const auto r = get("/track/t");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(cache.entries.size(), 1u);
}

TEST_F(TrxResponse, FifthTrackEvictsTheFirstOpenedEvenIfJustUsed) {
  for (const char *id : {"t1", "t2", "t3", "t4", "t5"})
    write_sealed_track(dir / "tracks" / (std::string(id) + ".trx"), key, test::pattern_bytes(10));
  // Asks for t1 again after t4. If use renewed an entry, t2 would be the one to leave.
  for (const char *id : {"t1", "t2", "t3", "t4", "t1"})
    ASSERT_EQ(get(std::string("/track/") + id).status, 200);
  // The cache holds four readers, so the fifth pushes out the one opened first.
  ASSERT_EQ(get("/track/t5").status, 200);
  std::vector<std::string> ids;
  for (const auto &e : cache.entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"t2", "t3", "t4", "t5"}));

  // Closing one track leaves the order of the others unchanged.
  close_open_files_for_key(cache, "t3");
  ids.clear();
  for (const auto &e : cache.entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"t2", "t4", "t5"}));
  close_all_open_files(cache);
  EXPECT_TRUE(cache.entries.empty());
}

// The type comes from the content, since image files have no extension. WebP needs "RIFF" at 0 and
// "WEBP" at 8, twelve bytes in all, so the eleven-byte case falls back to the generic type.
TEST_F(TrxResponse, ImageTypesFromTheFirstBytes) {
  struct {
    const char *name;
    bytes content;
    const char *type;
  } cases[] = {
      {"webp", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, "image/webp"},
      {"jpeg-3", {0xff, 0xd8, 0}, "image/jpeg"},
      {"png", {0x89, 'P', 'N', 'G', 0}, "image/png"},
      {"not-png", {0x89, 'J', 'P', 'G'}, "application/octet-stream"},
      {"one", {0xff}, "application/octet-stream"},
      {"ff-other", {0xff, 0x00, 1, 2}, "application/octet-stream"},
      {"riff-short", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B'}, "application/octet-stream"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir / "images");
    test::write_file(dir / "images" / c.name, c.content);
    // The range is ignored for images: the answer is 200 with the complete file. 31536000 seconds
    // is 365 days.
    const auto r = get(std::string("/image/") + c.name, "bytes=0-1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.content);
    const std::vector<std::pair<std::string, std::string>> expected{{"Content-Type", c.type},
                                                                    {"Cache-Control", "max-age=31536000"},
                                                                    {"Access-Control-Allow-Origin", "*"}};
    EXPECT_EQ(r.headers, expected);
  }
}

TEST_F(OfflineStoreTest, ServesTheOpenStoreAnd503WithoutOne) {
  Offline offline(env());
  const auto closed = serve_trx_request(&offline, "/track/abc", std::nullopt);
  EXPECT_EQ(closed.status, 503);
  // Unlike the 404 answers, this one carries no headers at all.
  EXPECT_TRUE(closed.headers.empty());
  // A missing `Offline` is treated like one without an open store.
  EXPECT_EQ(serve_trx_request(nullptr, "/image/x", std::nullopt).status, 503);

  auto store = open("42");
  ASSERT_TRUE(store.has_value()) << store.error();
  const bytes plain = test::pattern_bytes(5000);
  // Sealed with the store's own key, the one the protocol uses to open it.
  write_sealed_track(account("42") / "tracks" / "abc.trx", (*store)->key(), plain);
  // `replace` hands back the previous store, and there was none.
  EXPECT_FALSE(offline.replace(*store));
  // The last 1000 of 5000 bytes are 4000 to 4999.
  const auto served = serve_trx_request(&offline, "/track/abc", "bytes=-1000");
  ASSERT_EQ(served.status, 206);
  EXPECT_EQ(served.body, bytes(plain.end() - 1000, plain.end()));
  EXPECT_EQ(header(served, "Content-Range"), "bytes 4000-4999/5000");
}

// ---- maintenance ------------------------------------------------------------------------

TEST(DirSize, CountsFilesDirectlyInTheFolder) {
  test::temp_dir dir;
  touch(dir / "f" / "a", "12345");
  touch(dir / "f" / "b", "123");
  touch(dir / "f" / "sub" / "c", "1234567");
  fs::create_symlink(dir / "f" / "a", dir / "f" / "link");
  // 5 + 3 = 8: the 7 bytes in the subfolder and the link to `a` are left out. A missing folder
  // counts as 0.
  EXPECT_EQ(dir_size(dir / "f"), 8u);
  EXPECT_EQ(dir_size(dir / "missing"), 0u);
}

TEST_F(OfflineStoreTest, ClearEmptiesIndexAndFoldersAndKeepsSubfolders) {
  auto opened_store = open("a");
  ASSERT_TRUE(opened_store.has_value()) << opened_store.error();
  OfflineStore &store = **opened_store;
  {
    // The block ends the lock before `playlist_count` takes it again further down.
    std::lock_guard lock(store.index->lock);
    const std::vector<TrackMeta> tracks{{.id = "t", .url = "https://alpha.test/t"}};
    ASSERT_TRUE(
        store_playlist(store.index->connection, PlaylistMeta{.id = "p", .title = "P"}, tracks).has_value());
  }
  write_sealed_track(store.account_folder / "tracks" / "t.trx", store.key(), test::pattern_bytes(10));
  // Puts an open reader into the cache, so that finding it empty after the clear means something.
  ASSERT_EQ(build_trx_response(store.account_folder, store.key(), store.open_tracks, "/track/t", {}).status,
            200);
  touch(store.account_folder / "images" / "t");
  touch(store.account_folder / "tracks" / "sub" / "keep");

  ASSERT_TRUE(clear_store(store).has_value());
  EXPECT_EQ(playlist_count(store), 0u);
  EXPECT_TRUE(store.open_tracks.entries.empty());
  EXPECT_EQ(dir_size(store.account_folder / "tracks"), 0u);
  EXPECT_EQ(dir_size(store.account_folder / "images"), 0u);
  // Clearing removes files directly in the two folders, does not descend into subfolders, and
  // leaves the key in place.
  EXPECT_TRUE(fs::exists(store.account_folder / "tracks" / "sub" / "keep"));
  EXPECT_TRUE(fs::exists(store.account_folder / "master.key"));
}

TEST_F(OfflineStoreTest, WipeReplacesTheKeyEverywhere) {
  auto opened_store = open("a");
  ASSERT_TRUE(opened_store.has_value()) << opened_store.error();
  OfflineStore &store = **opened_store;
  // A copy, because the wipe changes the key inside the store.
  const master_key old_key = store.key();

  ASSERT_TRUE(wipe_store(store, protection, random).has_value());
  const master_key new_key = store.key();
  EXPECT_NE(new_key, old_key);
  // The downloader holds a key of its own. If it kept the old one, new downloads would be sealed
  // with a key that the store no longer has.
  EXPECT_EQ(downloader_key(*store.downloader), new_key);
  auto on_disk = load_or_create_master_key(store.account_folder / "master.key", protection, random);
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(*on_disk, new_key);
}

TEST_F(OfflineStoreTest, FailedWipeKeepsTheOldKeyInMemoryAndOnDisk) {
  auto opened_store = open("a");
  ASSERT_TRUE(opened_store.has_value()) << opened_store.error();
  OfflineStore &store = **opened_store;
  const master_key old_key = store.key();
  // The new key cannot be protected for saving, so the wipe must fail before it changes the key in
  // the store, in the downloader or on disk.
  protection.fail_next_protect({.message = "refused", .code = 0x8009000b});
  EXPECT_FALSE(wipe_store(store, protection, random).has_value());
  EXPECT_EQ(store.key(), old_key);
  EXPECT_EQ(downloader_key(*store.downloader), old_key);
  auto on_disk = load_or_create_master_key(store.account_folder / "master.key", protection, random);
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(*on_disk, old_key);
}

TEST_F(OfflineStoreTest, RemoveTrackFilesDeletesOnlyThatTrack) {
  auto opened_store = open("a");
  ASSERT_TRUE(opened_store.has_value()) << opened_store.error();
  OfflineStore &store = **opened_store;
  const auto &f = store.account_folder;
  write_sealed_track(f / "tracks" / "t.trx", store.key(), test::pattern_bytes(10));
  // Leaves a reader open on the track, which the removal has to close along with deleting the
  // file.
  ASSERT_EQ(build_trx_response(f, store.key(), store.open_tracks, "/track/t", {}).status, 200);
  for (const char *name : {"tracks/t.trx.part", "images/t", "images/cover-t", "tracks/u.trx"})
    touch(f / name);

  // "never" has no files, and the removal passes over it without a failure.
  const std::vector<std::string> ids{"t", "never"};
  remove_track_files(store, ids);
  EXPECT_TRUE(store.open_tracks.entries.empty());
  for (const char *gone : {"tracks/t.trx", "tracks/t.trx.part", "images/t"})
    EXPECT_FALSE(fs::exists(f / gone)) << gone;
  // A cover belongs to a playlist, so "cover-t" stays even though its name ends in the removed
  // track's id.
  for (const char *kept : {"images/cover-t", "tracks/u.trx"}) EXPECT_TRUE(fs::exists(f / kept)) << kept;
}

TEST_F(OfflineStoreTest, AnIndexIdOutsideTheIdRuleNamesNoFile) {
  auto opened_store = open("a");
  ASSERT_TRUE(opened_store.has_value()) << opened_store.error();
  OfflineStore &store = **opened_store;
  // From the `tracks` or `images` folder, "../../victim" leads up to this folder, so the files
  // that must survive are placed here.
  const auto accounts = store.account_folder.parent_path();
  // A row the writers would never make (an older layout, a hand edit), orphaned by the removal.
  std::vector<std::string> orphans;
  {
    std::lock_guard lock(store.index->lock);
    auto &db = store.index->connection;
    const std::vector<TrackMeta> tracks{{.id = "t", .url = "https://alpha.test/t"}};
    ASSERT_TRUE(store_playlist(db, PlaylistMeta{.id = "p", .title = "P"}, tracks).has_value());
    // Plain SQL goes around the id check that commands apply before storing.
    ASSERT_TRUE(db.exec("INSERT INTO tracks (id, json, title) VALUES ('../../victim', '{}', 'V');"
                        "INSERT INTO playlist_tracks VALUES ('p', '../../victim', 1);")
                    .has_value());
    auto removed = remove_playlist(db, "p");
    ASSERT_TRUE(removed.has_value()) << removed.error();
    // Keeps the ids beyond the lock, since the files are removed after it is released.
    orphans = std::move(*removed);
  }
  ASSERT_EQ(orphans.size(), 2u);
  // The names that an id can stand for: the track, its partial download, the validator beside it
  // and the image.
  const char *victims[] = {"victim.trx", "victim.trx.part", "victim.trx.validator", "victim"};
  for (const char *name : victims) touch(accounts / name);
  touch(store.account_folder / "tracks" / "t.trx");

  remove_track_files(store, orphans);
  for (const char *name : victims) EXPECT_TRUE(fs::exists(accounts / name)) << name;
  // The bad id is skipped on its own; the good one in the same list is still removed.
  EXPECT_FALSE(fs::exists(store.account_folder / "tracks" / "t.trx"));
}

}  // namespace
