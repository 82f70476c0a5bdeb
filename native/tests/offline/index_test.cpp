/*
 * Checks the offline index, an SQLite store of playlists, tracks and the links between them. Each
 * test gets a new database in a temporary directory, writes through the index functions and reads
 * back through them, or uses raw SQL for values those functions would not write. Track rows are
 * shared: status, attempts and address belong to the track, whichever playlists link to it, and
 * the row goes when its last link does. Much of the rest is about curated playlists, whose stored
 * list stays fixed while addresses are refreshed, and about the counts in the playlist listing,
 * which are compared with a join written by hand.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "offline/index/index.hpp"
#include "support.hpp"

namespace off = app::offline;
using off::TrackStatus;

namespace {

// Unwraps a result. On an error it records a failure and hands back a default-made value, so the
// test runs on; that is why tests check the size with ASSERT before they index into a list of
// several rows.
template <class T>
T ok(off::index_result<T> r) {
  // The streamed part is evaluated only when the expectation fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(r.has_value()) << r.error();
  if (!r) return T{};
  return std::move(*r);
}

// Overload for results that carry no value, where success is all there is to check.
void ok(off::index_result<> r) {
  EXPECT_TRUE(r.has_value()) << r.error();
}

// Title and JSON are built from the id, so the rows of two tracks can be told apart. Image and
// size keep their defaults, and a missing address means that the caller hands over none.
off::TrackMeta track(std::string id, std::optional<std::string> url = std::nullopt) {
  return off::TrackMeta{.id = id,
                        .title = "Title " + id,
                        .artists = "Artist",
                        .duration = 200.5,
                        .url = std::move(url),
                        .json = "{\"id\":\"" + id + "\"}"};
}

std::vector<off::TrackMeta> tracks(std::initializer_list<const char *> ids) {
  std::vector<off::TrackMeta> out;
  for (const auto *id : ids) out.push_back(track(id));
  return out;
}

// Title and cover address are the same for all ids, so a test that changes one of them can tell
// from the listing whether the update was taken.
off::PlaylistMeta playlist(std::string id, bool curated = false) {
  return off::PlaylistMeta{
      .id = std::move(id), .title = "Mix", .image = "https://i/cover.jpg", .is_curated = curated};
}

// For results whose order the tests do not rely on.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class OfflineIndex : public ::testing::Test {
protected:
  // The "acct" folder does not exist yet, so open_index has to create it.
  void SetUp() override { db = ok(off::open_index(dir / "acct" / "index.sqlite")); }

  // Reads one integer or text cell through a statement with fixed SQL.
  std::string cell(const char *sql) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.has_value());
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row) << sql;
    // Typed reads refuse a value of another kind, so a count yields no text and is read as an
    // integer instead: 11 comes back as "11". A cell that is neither comes back as "NULL".
    auto text = stmt->text(0);
    if (text) return *text;
    auto n = stmt->i64(0);
    return n ? std::to_string(*n) : std::string("NULL");
  }

  // The pointer leads into rows, which must outlive its use. Where a caller passes a temporary, it
  // reads the result within the same expression. Null means that no row has this id.
  const off::OfflineTrack *find(const std::vector<off::OfflineTrack> &rows, const std::string &id) {
    for (const auto &r : rows)
      if (r.id == id) return &r;
    return nullptr;
  }

  // Reads through list_playlists, so the counts checked here are those of the full listing. A
  // playlist that is not listed records a failure and gives an empty summary.
  off::PlaylistSummary summary(const std::string &id) {
    for (auto &s : ok(off::list_playlists(db)))
      if (s.id == id) return s;
    ADD_FAILURE() << "no summary for " << id;
    return {};
  }

  // Declared before db, so that the connection is destroyed before the directory is.
  test::temp_dir dir;
  off::index_connection db;
};

}  // namespace

// --- Opening ------------------------------------------------------------------------------

TEST_F(OfflineIndex, NewDatabaseHasElevenPlaylistColumnsCuratedLast) {
  // The second round looks at the same file after it was opened again: an up-to-date database must
  // not gain another column.
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    EXPECT_EQ(cell("SELECT COUNT(*) FROM pragma_table_info('playlists')"), "11");
    // cid numbers the columns in table order, so this is the last one. ALTER TABLE in SQLite
    // appends a new column, so an older file can reach the same layout.
    EXPECT_EQ(cell("SELECT name FROM pragma_table_info('playlists') ORDER BY cid DESC LIMIT 1"),
              "is_curated");
    // The new connection is opened before the assignment lets go of the old one, so for a moment
    // two are open on the file.
    db = ok(off::open_index(dir / "acct" / "index.sqlite"));
  }
  EXPECT_EQ(cell("PRAGMA user_version"), "1");
  EXPECT_EQ(cell("PRAGMA journal_mode"), "wal");
}

// The older table has ten columns, and it is the only table in the file. Opening must add the
// eleventh with 0 for the two existing rows and also create what the listing needs, since
// list_playlists has to work straight afterwards.
TEST_F(OfflineIndex, MigratesADatabaseMadeWithoutIsCurated) {
  const auto path = dir / "old" / "index.sqlite";
  {
    std::filesystem::create_directories(path.parent_path());
    // Opened directly through SQLite, so that open_index does not see the file before the older
    // table is in it. The scope closes this connection first.
    auto raw = ok(off::sqlite::database::open(path, {.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE}));
    ok(raw.exec(
        "CREATE TABLE playlists (id TEXT PRIMARY KEY, title TEXT NOT NULL, description TEXT, image TEXT, "
        "is_private INTEGER NOT NULL DEFAULT 0, username TEXT, user_image TEXT, paused INTEGER NOT NULL "
        "DEFAULT 0, "
        "local_image TEXT, created_at INTEGER NOT NULL);"
        "INSERT INTO playlists (id, title, created_at) VALUES ('old1', 'Old', 5), ('old2', 'Older', 4);"));
  }
  db = ok(off::open_index(path));
  EXPECT_EQ(cell("SELECT COUNT(*) FROM pragma_table_info('playlists')"), "11");
  EXPECT_EQ(cell("SELECT COUNT(*) FROM playlists WHERE is_curated = 0"), "2");
  const auto listed = ok(off::list_playlists(db));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "old1");  // newest first
  EXPECT_FALSE(listed[0].is_curated);
}

TEST_F(OfflineIndex, OpenFailsWithSqlitesTextOnAFileThatIsNotADatabase) {
  const auto path = dir / "junk.sqlite";
  // The file must have content: SQLite takes an empty file for a new database and would open it.
  const std::string junk(4096, 'j');
  test::write_file(path, std::span(reinterpret_cast<const std::uint8_t *>(junk.data()), junk.size()));
  auto opened = off::open_index(path);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "file is not a database");

  test::write_file(dir / "file", {});
  EXPECT_FALSE(off::open_index(dir / "file" / "index.sqlite").has_value());  // parent is a file
}

// --- Replacing a track list -----------------------------------------------------------------

TEST_F(OfflineIndex, ReplacingBdWithAbcKeepsBAndOrphansD) {
  ok(off::upsert_playlist(db, playlist("p")));
  ok(off::replace_playlist_tracks(db, "p", tracks({"b", "d"})));
  ok(off::set_track_status(db, "b", TrackStatus::completed, 2));
  ok(off::set_track_local_image(db, "b", "b"));

  // b is in both lists, so its row keeps status, attempts and cover name and only moves from
  // position 0 to 1. d loses its only link, so its row is deleted and its id returned.
  const auto orphans = ok(off::replace_playlist_tracks(db, "p", tracks({"a", "b", "c"})));
  EXPECT_EQ(orphans, std::vector<std::string>{"d"});

  const auto rows = ok(off::list_playlist_tracks(db, "p"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_EQ(rows[0].position, 0);
  EXPECT_EQ(rows[0].status, TrackStatus::pending);
  EXPECT_EQ(rows[0].attempts, 0u);
  EXPECT_EQ(rows[0].local_image, std::nullopt);
  EXPECT_EQ(rows[1].id, "b");
  EXPECT_EQ(rows[1].position, 1);
  EXPECT_EQ(rows[1].status, TrackStatus::completed);
  EXPECT_EQ(rows[1].attempts, 2u);
  EXPECT_EQ(rows[1].local_image, "b");
  EXPECT_EQ(rows[2].id, "c");
  EXPECT_EQ(rows[2].position, 2);
  EXPECT_EQ(sorted(ok(off::completed_track_ids(db))), std::vector<std::string>{"b"});
  EXPECT_EQ(ok(off::all_track_ids(db)).size(), 3u);  // d's row is gone

  // And back: [a, b, c] replaced with [b, d] orphans a and c; d starts afresh.
  EXPECT_EQ(sorted(ok(off::replace_playlist_tracks(db, "p", tracks({"b", "d"})))),
            (std::vector<std::string>{"a", "c"}));
  const auto back = ok(off::list_playlist_tracks(db, "p"));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].id, "b");
  EXPECT_EQ(back[0].position, 0);
  EXPECT_EQ(back[0].status, TrackStatus::completed);
  EXPECT_EQ(back[1].id, "d");
  EXPECT_EQ(back[1].position, 1);
  EXPECT_EQ(back[1].status, TrackStatus::pending);
}

// Neither p nor q has a row in the playlists table here. The link functions work without one, and
// the links alone decide what is orphaned.
TEST_F(OfflineIndex, OrphansAreOnlyTracksNoOtherPlaylistHolds) {
  ok(off::replace_playlist_tracks(db, "p", tracks({"a", "shared"})));
  ok(off::replace_playlist_tracks(db, "q", tracks({"shared"})));

  // An empty list drops every link of p; only what q does not hold is orphaned.
  EXPECT_EQ(ok(off::replace_playlist_tracks(db, "p", {})), std::vector<std::string>{"a"});
  EXPECT_TRUE(ok(off::list_playlist_tracks(db, "p")).empty());
  EXPECT_EQ(ok(off::remove_playlist(db, "q")), std::vector<std::string>{"shared"});
  // Removing a playlist that was not stored succeeds and orphans nothing.
  EXPECT_TRUE(ok(off::remove_playlist(db, "never-stored")).empty());
  EXPECT_TRUE(ok(off::all_track_ids(db)).empty());
}

// The list is a, x, b, x at indexes 0 to 3, and the second x takes over the row and link of the
// first. A position is the index in the list handed over, so gaps can occur: rows 0, 1, 2 have
// positions 0, 2, 3. Code must not use a position as an offset into the rows.
TEST_F(OfflineIndex, ATrackListedTwiceKeepsItsLaterIndexAndValues) {
  auto list = tracks({"a", "x", "b"});
  list.push_back(track("x"));
  list.back().title = "Later";
  ok(off::replace_playlist_tracks(db, "p", list));
  const auto rows = ok(off::list_playlist_tracks(db, "p"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_EQ(rows[1].id, "b");
  EXPECT_EQ(rows[1].position, 2);
  EXPECT_EQ(rows[2].id, "x");
  EXPECT_EQ(rows[2].position, 3);  // position 1 is missing
  EXPECT_EQ(rows[2].title, "Later");
}

TEST_F(OfflineIndex, AddressAndSizeFollowTheStoredState) {
  struct {
    const char *name;
    TrackStatus stored;
    std::optional<std::string> handed_url;
    std::optional<std::uint64_t> handed_size;
    std::optional<std::string> url;
    std::optional<std::uint64_t> size;
  } const cases[] = {
      {"completed keeps its address", TrackStatus::completed, "https://new", 9, "https://old", 9},
      {"pending takes the new one", TrackStatus::pending, "https://new", 9, "https://new", 9},
      {"failed takes the new one", TrackStatus::failed, "https://new", std::nullopt, "https://new", 5},
      {"null keeps the stored one", TrackStatus::pending, std::nullopt, std::nullopt, "https://old", 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto first = track("t", "https://old");
    first.size = 5;
    ok(off::replace_playlist_tracks(db, "p", std::vector{first}));
    ok(off::set_track_status(db, "t", c.stored, 1));
    auto again = track("t", c.handed_url);
    again.size = c.handed_size;
    ok(off::replace_playlist_tracks(db, "p", std::vector{again}));
    const auto rows = ok(off::list_playlist_tracks(db, "p"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].remote_url, c.url);
    EXPECT_EQ(rows[0].size, c.size);
    EXPECT_EQ(rows[0].status, c.stored);
    // Unlinks t so that its row is deleted. Otherwise the next case would begin with the status
    // and address that this one left.
    ok(off::replace_playlist_tracks(db, "p", {}));
  }
}

// An SQLite integer is signed. The value is 2^64 - 7, whose 64 bits read as signed are -7, and the
// unsigned number has to come back.
TEST_F(OfflineIndex, SizeAboveTheLargestSignedValueRoundTrips) {
  auto big = track("big");
  big.size = std::numeric_limits<std::uint64_t>::max() - 6;
  ok(off::replace_playlist_tracks(db, "p", std::vector{big}));
  EXPECT_EQ(ok(off::list_playlist_tracks(db, "p"))[0].size, std::numeric_limits<std::uint64_t>::max() - 6);
}

// Null takes part in the comparison: two nulls are the same address, and going from an address to
// null is a change. A plain "=" in SQL yields NULL in both cases and could not tell them apart.
TEST_F(OfflineIndex, CoverNameIsClearedOnlyWhenTheAddressChanges) {
  struct {
    const char *name;
    std::optional<std::string> first, second;
    bool kept;
  } const cases[] = {
      {"same address", "https://i/1", "https://i/1", true},
      {"null both times", std::nullopt, std::nullopt, true},
      {"new address", "https://i/1", "https://i/2", false},
      {"address dropped", "https://i/1", std::nullopt, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The case name serves as the id, so each case has a row of its own and its first upsert
    // reports an insert.
    auto p = playlist(c.name);
    p.image = c.first;
    EXPECT_TRUE(ok(off::upsert_playlist(db, p)));
    ok(off::set_playlist_local_image(db, p.id, "cover-x"));
    p.image = c.second;
    EXPECT_FALSE(ok(off::upsert_playlist(db, p)));
    EXPECT_EQ(summary(p.id).local_image, c.kept ? std::optional<std::string>("cover-x") : std::nullopt);
  }

  auto t = track("t");
  t.image = "https://i/t1";
  ok(off::replace_playlist_tracks(db, "p", std::vector{t}));
  ok(off::set_track_local_image(db, "t", "t"));
  t.image = "https://i/t2";
  ok(off::replace_playlist_tracks(db, "p", std::vector{t}));
  const auto rows = ok(off::list_playlist_tracks(db, "p"));
  EXPECT_EQ(rows[0].image, "https://i/t2");
  EXPECT_EQ(rows[0].local_image, "t");  // a track's stored cover stays
}

TEST_F(OfflineIndex, UpsertKeepsPausedAndNeverUncurates) {
  EXPECT_TRUE(ok(off::upsert_playlist(db, playlist("p", true))));
  ok(off::set_playlist_paused(db, "p", true));
  auto update = playlist("p", false);
  update.title = "Renamed";
  EXPECT_FALSE(ok(off::upsert_playlist(db, update)));
  // Read by raw SQL, because the listing reports a playlist without tracks as not curated,
  // whatever its stored flag says.
  EXPECT_EQ(cell("SELECT is_curated FROM playlists WHERE id = 'p'"), "1");
  EXPECT_TRUE(ok(off::playlist_paused(db, "p")));
  EXPECT_EQ(summary("p").title, "Renamed");
  ok(off::set_playlist_paused(db, "p", false));
  EXPECT_FALSE(ok(off::playlist_paused(db, "p")));
}

TEST_F(OfflineIndex, AFailingReplacementLeavesTheListButKeepsTheUpsert) {
  ok(off::upsert_playlist(db, playlist("p")));
  ok(off::replace_playlist_tracks(db, "p", tracks({"a", "b"})));
  // Stands in for any failure mid-list (a full disk, say).
  ok(
      db.exec("CREATE TRIGGER boom BEFORE INSERT ON tracks WHEN NEW.id = 'boom' "
              "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));

  auto renamed = playlist("p");
  renamed.title = "Renamed";
  // The record and the list are stored in two steps. The new title is already kept when the list
  // fails, while c, which comes before the failing track, is rolled back with the list.
  auto stored = off::store_playlist(db, renamed, tracks({"c", "boom"}));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error(), "database or disk is full");
  // A transaction left open here would make the next BEGIN fail.
  EXPECT_FALSE(db.in_transaction());

  const auto rows = ok(off::list_playlist_tracks(db, "p"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_EQ(rows[1].id, "b");
  EXPECT_EQ(ok(off::all_track_ids(db)).count("c"), 0u);
  EXPECT_EQ(summary("p").title, "Renamed");
}

TEST_F(OfflineIndex, ValuesNeverBecomeSql) {
  // Pasted into a statement, this id would close the string literal and drop a table. Bound as a
  // parameter it is plain text and comes back unchanged.
  const std::string id = "x'); DROP TABLE tracks; --";
  ok(off::upsert_playlist(db, playlist(id)));
  ok(off::replace_playlist_tracks(db, id, std::vector{track(id)}));
  EXPECT_EQ(ok(off::list_playlist_tracks(db, id))[0].id, id);
  EXPECT_EQ(summary(id).total, 1u);
}

// --- The flows --------------------------------------------------------------------------------

TEST_F(OfflineIndex, StorePlaylistInsertsThenUpdates) {
  auto first = ok(off::store_playlist(db, playlist("p"), tracks({"a", "b"})));
  EXPECT_TRUE(first.inserted);
  EXPECT_TRUE(first.orphans.empty());
  // The second call finds the row, so nothing counts as inserted. The list is still replaced, and
  // a loses its last link.
  auto second = ok(off::store_playlist(db, playlist("p"), tracks({"b"})));
  EXPECT_FALSE(second.inserted);
  EXPECT_EQ(second.orphans, std::vector<std::string>{"a"});
}

TEST_F(OfflineIndex, ACuratedPlaylistWithTracksOnlyTakesFreshAddresses) {
  auto original = std::vector{track("a", "https://a1"), track("b", "https://b1")};
  ok(off::store_playlist(db, playlist("p", true), original));
  ok(off::set_track_status(db, "b", TrackStatus::completed, 1));

  auto other = playlist("p", true);
  other.title = "Other";
  other.image = "https://i/other.jpg";
  // c is not in the playlist and is ignored; a takes its address; completed b keeps its own.
  const auto handed =
      std::vector{track("c", "https://c2"), track("b", "https://b2"), track("a", "https://a2")};
  // Once a curated playlist has tracks, the whole record is left alone: the title stays "Mix", and
  // nothing is inserted or orphaned.
  auto stored = ok(off::store_playlist(db, other, handed));
  EXPECT_FALSE(stored.inserted);
  EXPECT_TRUE(stored.orphans.empty());

  const auto rows = ok(off::list_playlist_tracks(db, "p"));
  ASSERT_EQ(rows.size(), 2u);
  // The stored order a, b holds, although the tracks were handed over as c, b, a.
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_EQ(rows[0].remote_url, "https://a2");
  EXPECT_EQ(rows[1].remote_url, "https://b1");
  EXPECT_EQ(summary("p").title, "Mix");
  EXPECT_EQ(ok(off::all_track_ids(db)).count("c"), 0u);

  // offline_update_urls takes the same branch.
  EXPECT_TRUE(ok(off::refresh_remote_urls(db, "p", std::vector{track("a", "https://a3")})).empty());
  EXPECT_EQ(ok(off::list_playlist_tracks(db, "p"))[0].remote_url, "https://a3");
}

// Three things choose the branch: whether the playlist is stored, whether the stored flag or the
// handed record says curated, and whether it has tracks already.
TEST_F(OfflineIndex, SyncFollowsTheCuratedBranches) {
  // Not stored: nothing written, no value.
  auto absent = ok(off::sync_playlist(db, playlist("p", true), tracks({"a"})));
  // An empty optional means that the playlist is not stored. A present but empty list, as for q
  // below, means that it is stored and nothing was orphaned.
  EXPECT_FALSE(absent.has_value());
  EXPECT_FALSE(ok(off::playlist_exists(db, "p")));
  EXPECT_TRUE(ok(off::all_track_ids(db)).empty());

  // Stored with tracks, stored flag 0, curated record: marked, addresses only.
  ok(off::store_playlist(db, playlist("q"), std::vector{track("a", "https://a1")}));
  auto renamed = playlist("q", true);
  renamed.title = "Renamed";
  // a takes its new address, while z is not in the playlist and is dropped. The new title is
  // ignored too.
  auto synced = ok(off::sync_playlist(db, renamed, std::vector{track("a", "https://a2"), track("z")}));
  ASSERT_TRUE(synced.has_value());
  EXPECT_TRUE(synced->empty());
  EXPECT_TRUE(summary("q").is_curated);
  EXPECT_EQ(summary("q").title, "Mix");
  EXPECT_EQ(summary("q").total, 1u);
  EXPECT_EQ(ok(off::list_playlist_tracks(db, "q"))[0].remote_url, "https://a2");

  // Stored without tracks: marked, record updated, list stored in full.
  ok(off::upsert_playlist(db, playlist("r")));
  auto r = renamed;
  r.id = "r";
  ok(off::sync_playlist(db, r, tracks({"b", "c"})));
  EXPECT_EQ(summary("r").title, "Renamed");
  EXPECT_EQ(summary("r").total, 2u);
  EXPECT_TRUE(summary("r").is_curated);
  // ...and the next hand-over only refreshes addresses.
  auto later = ok(off::store_playlist(db, playlist("r"), tracks({"d"})));
  EXPECT_TRUE(later.orphans.empty());
  EXPECT_EQ(summary("r").total, 2u);

  // Not curated on either side: the list is replaced.
  ok(off::store_playlist(db, playlist("s"), tracks({"e", "f"})));
  // With no curated flag on either side, f stays and e loses its only link.
  auto replaced = ok(off::sync_playlist(db, playlist("s"), tracks({"f"})));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(*replaced, std::vector<std::string>{"e"});
}

TEST_F(OfflineIndex, RefreshForAPlaylistWithoutARowStoresItsListAnyway) {
  // Unlike sync_playlist, which writes nothing for a playlist that is not stored, this call stores
  // tracks and links but creates no playlist row.
  EXPECT_TRUE(ok(off::refresh_remote_urls(db, "ghost", tracks({"a", "b"}))).empty());
  EXPECT_FALSE(ok(off::playlist_exists(db, "ghost")));
  EXPECT_EQ(ok(off::list_playlist_tracks(db, "ghost")).size(), 2u);
  // The listing starts from the playlist rows, so links without such a row do not appear in it.
  EXPECT_TRUE(ok(off::list_playlists(db)).empty());
}

// --- State updates ------------------------------------------------------------------------------

TEST_F(OfflineIndex, ResetsTouchSharedRowsAndEveryDownloadingTrack) {
  ok(off::replace_playlist_tracks(db, "p", tracks({"shared", "mine"})));
  ok(off::replace_playlist_tracks(db, "q", tracks({"shared", "theirs"})));
  ok(off::set_track_status(db, "shared", TrackStatus::failed, 3));
  ok(off::set_track_status(db, "mine", TrackStatus::downloading, 1));
  ok(off::set_track_status(db, "theirs", TrackStatus::failed, 2));

  // Works on the failed tracks that p links to, so "theirs", linked only from q, stays failed.
  ok(off::reset_failed_tracks(db, "p"));
  const auto q = ok(off::list_playlist_tracks(db, "q"));
  EXPECT_EQ(find(q, "shared")->status, TrackStatus::pending);  // the row is shared
  EXPECT_EQ(find(q, "shared")->attempts, 0u);
  EXPECT_EQ(find(q, "theirs")->status, TrackStatus::failed);

  ok(off::reset_downloading_tracks(db));
  const auto p = ok(off::list_playlist_tracks(db, "p"));
  EXPECT_EQ(find(p, "mine")->status, TrackStatus::pending);
  // The two resets differ: the one for failed tracks sets the attempts back to 0, the one for
  // downloading tracks leaves them as they were.
  EXPECT_EQ(find(p, "mine")->attempts, 1u);

  // An update that matches no row counts as a success, so callers learn nothing from it about
  // whether the track exists.
  ok(off::set_track_status(db, "not-stored", TrackStatus::completed, 1));  // no row, no error
  ok(off::mark_playlist_curated(db, "not-stored"));
}

TEST_F(OfflineIndex, WipeEmptiesEveryTable) {
  ok(off::store_playlist(db, playlist("p"), tracks({"a"})));
  ok(off::wipe_index(db));
  EXPECT_TRUE(ok(off::list_playlists(db)).empty());
  EXPECT_TRUE(ok(off::all_track_ids(db)).empty());
  EXPECT_EQ(cell("SELECT COUNT(*) FROM playlist_tracks"), "0");
  // The wipe deletes rows but leaves the tables and the schema version in place, so the connection
  // can be used on without being opened again.
  EXPECT_EQ(cell("PRAGMA user_version"), "1");
}

// --- Queries --------------------------------------------------------------------------------------

TEST_F(OfflineIndex, ListsPlaylistsNewestFirstWithTheirCounts) {
  ok(off::store_playlist(db, playlist("old", true), tracks({"a", "b", "c", "d", "shared"})));
  ok(off::store_playlist(db, playlist("new"), tracks({"shared"})));
  ok(off::upsert_playlist(db, playlist("empty", true)));
  // Rows stored one right after the other could carry the same creation time, which would leave
  // their order open. Fixed times settle it.
  ok(
      db.exec("UPDATE playlists SET created_at = 1 WHERE id = 'old';"
              "UPDATE playlists SET created_at = 2 WHERE id = 'new';"
              "UPDATE playlists SET created_at = 3 WHERE id = 'empty';"));
  ok(off::set_track_status(db, "a", TrackStatus::completed, 1));
  ok(off::set_track_status(db, "b", TrackStatus::failed, 3));
  ok(off::set_track_status(db, "shared", TrackStatus::completed, 1));
  // Written by raw SQL, as set_track_status takes a TrackStatus and has no value for this
  // spelling.
  ok(db.exec("UPDATE tracks SET status = 'Completed' WHERE id = 'c'"));

  const auto listed = ok(off::list_playlists(db));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "empty");
  EXPECT_EQ(listed[1].id, "new");
  EXPECT_EQ(listed[2].id, "old");

  EXPECT_EQ(listed[0].total, 0u);
  EXPECT_EQ(listed[0].completed, 0u);
  EXPECT_FALSE(listed[0].is_curated);  // flag 1 but no tracks
  EXPECT_EQ(listed[1].total, 1u);
  EXPECT_EQ(listed[1].completed, 1u);  // the shared track counts for both
  // a and the shared track are completed and b has failed. c, with its unknown word, and the
  // untouched d count in the total alone.
  EXPECT_EQ(listed[2].total, 5u);
  EXPECT_EQ(listed[2].completed, 2u);  // "Completed" is not completed
  EXPECT_EQ(listed[2].failed, 1u);
  EXPECT_TRUE(listed[2].is_curated);
  EXPECT_EQ(listed[2].image, "https://i/cover.jpg");
  EXPECT_EQ(find(ok(off::list_playlist_tracks(db, "old")), "c")->status, TrackStatus::pending);
}

// The grouped join of the three tables, written out here by hand: the listing must agree
// with it, rows, order and counts alike, after any mix of writes.
namespace {
// Builds the expected listing from the rows themselves. It returns the serialized text, so one
// string comparison covers the order of the rows and the fields that the serializer writes.
std::string grouped_listing(off::index_connection &db) {
  // The left joins keep playlists without links. COUNT(t.id) skips NULL and gives 0 for them, but
  // SUM over no tracks gives NULL, hence the COALESCE. A comparison in SQLite is 1 or 0, so each
  // SUM counts the matching tracks.
  auto stmt = db.prepare(
      "SELECT p.id, p.title, p.description, p.image, p.is_private, p.username, p.user_image, "
      "p.local_image, p.paused, COUNT(t.id), COALESCE(SUM(t.status = 'completed'), 0), "
      "COALESCE(SUM(t.status = 'failed'), 0), p.is_curated AND COUNT(t.id) > 0 "
      "FROM playlists p LEFT JOIN playlist_tracks pt ON pt.playlist_id = p.id "
      "LEFT JOIN tracks t ON t.id = pt.track_id GROUP BY p.id ORDER BY p.created_at DESC");
  EXPECT_TRUE(stmt.has_value());
  std::vector<off::PlaylistSummary> rows;
  // step() gives false after the last row. An error also ends the loop, because ok() records it
  // and returns a default bool, which is false.
  while (ok(stmt->step())) {
    auto &p = rows.emplace_back();
    // Column numbers start at 0 and follow the SELECT list above, so a change to one must be made
    // in the other.
    p.id = ok(stmt->text(0));
    p.title = ok(stmt->text(1));
    p.description = ok(stmt->optional_text(2));
    p.image = ok(stmt->optional_text(3));
    p.is_private = ok(stmt->flag(4));
    p.username = ok(stmt->optional_text(5));
    p.user_image = ok(stmt->optional_text(6));
    p.local_image = ok(stmt->optional_text(7));
    p.paused = ok(stmt->flag(8));
    p.total = ok(stmt->u32(9));
    p.completed = ok(stmt->u32(10));
    p.failed = ok(stmt->u32(11));
    p.is_curated = ok(stmt->flag(12));
  }
  return off::serialize_playlist_summaries(rows);
}
}  // namespace

// Compares after each of 400 random writes, so that a difference shows at the step that caused it.
// The trace names the step and the operation.
TEST_F(OfflineIndex, ListingMatchesTheGroupedJoinThroughAnyMixOfWrites) {
  const auto path = dir / "acct" / "index.sqlite";
  // Failing replacements: a list holding "boom" aborts mid-way and is rolled back.
  ok(
      db.exec("CREATE TRIGGER boom BEFORE INSERT ON tracks WHEN NEW.id = 'boom' "
              "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
  // The fixed seed lets a failing step come back when the same build is run again.
  std::mt19937 rng(20240611);
  // Gives 0 to n - 1, so n must be above 0. The remainder is used because the standard does not
  // fix the algorithms of its distributions.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // "ghost" is never upserted: the address refresh stores links under it all the same.
  const char *playlists[] = {"p0", "p1", "p2", "p3", "ghost"};
  auto some_playlist = [&] { return std::string(playlists[pick(5)]); };
  const char *track_ids[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
  auto some_track = [&] { return std::string(track_ids[pick(10)]); };
  auto some_list = [&] {  // drawn from ten ids, so a list often holds a track twice
    std::vector<off::TrackMeta> list;
    // Zero to six tracks, so empty lists come up as well and clear a playlist.
    for (int i = pick(7); i > 0; --i) {
      std::string url = "https://m/";
      url += std::to_string(i);
      list.push_back(track(some_track(), std::move(url)));
    }
    // One list in twelve or so is made to fail. The failing track stands last, so the ones before
    // it have been written by then and must be rolled back.
    if (pick(12) == 0) list.push_back(track("boom"));
    return list;
  };
  const TrackStatus statuses[] = {TrackStatus::pending, TrackStatus::downloading, TrackStatus::completed,
                                  TrackStatus::failed};

  for (int step = 0; step < 400; ++step) {
    const int op = pick(13);
    SCOPED_TRACE(testing::Message() << "step " << step << ", operation " << op);
    const auto list = some_list();
    switch (op) {
      // Lists that hold "boom" can make the calls in the first three cases fail, so their results
      // are dropped. What they left behind is judged by the comparison after the switch.
      case 0:
        (void)off::store_playlist(db, playlist(some_playlist(), pick(4) == 0), list);
        break;
      case 1:
        (void)off::sync_playlist(db, playlist(some_playlist(), pick(3) == 0), list);
        break;
      case 2:
        (void)off::refresh_remote_urls(db, some_playlist(), list);
        break;
      // Two numbers share this operation, so status changes come up twice as often as other
      // operations.
      case 3:
      case 4:
        ok(off::set_track_status(db, some_track(), statuses[pick(4)], 1));
        break;
      case 5: {  // a status word that none of the counts take, written past the index
        auto stmt = db.prepare("UPDATE tracks SET status = 'Completed' WHERE id = ?1");
        ASSERT_TRUE(stmt.has_value());
        ok(stmt->bind_text(1, some_track()));
        ok(stmt->run());
        break;
      }
      case 6:
        ok(off::reset_downloading_tracks(db));
        break;
      case 7:
        ok(off::reset_failed_tracks(db, some_playlist()));
        break;
      case 8:
        ok(off::remove_playlist(db, some_playlist()));
        break;
      // Each call draws its own playlist, so the paused one and the curated one may differ.
      case 9:
        ok(off::set_playlist_paused(db, some_playlist(), pick(2) == 0));
        ok(off::mark_playlist_curated(db, some_playlist()));
        break;
      case 10:  // equal creation times: the order between them must agree as well
        ok(db.exec("UPDATE playlists SET created_at = 7"));
        break;
      // Opening the file again must leave the listing as it was.
      case 11:
        db = ok(off::open_index(path));
        break;
      // Wipes in one of four draws, which is about one step in 52, so the tables have time to fill
      // up between wipes.
      case 12:
        if (pick(4) == 0) ok(off::wipe_index(db));
        break;
      default:
        FAIL();
    }
    // Holds after failed calls too: a replacement that aborts must have ended its own transaction.
    EXPECT_FALSE(db.in_transaction());
    ASSERT_EQ(off::serialize_playlist_summaries(ok(off::list_playlists(db))), grouped_listing(db));
  }
}

// Shows that no counts outlive the links they came from, whether the playlist was removed or the
// whole index wiped.
TEST_F(OfflineIndex, CountsGoWithTheLinksOfARemovedOrWipedPlaylist) {
  ok(
      db.exec("CREATE TRIGGER boom BEFORE INSERT ON tracks WHEN NEW.id = 'boom' "
              "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
  struct {
    const char *name;
    // A plain function pointer, so the lambdas cannot capture db and are handed the connection
    // instead.
    bool (*drop)(off::index_connection &);
  } const cases[] = {
      {"removed", [](off::index_connection &index) { return off::remove_playlist(index, "p").has_value(); }},
      {"wiped", [](off::index_connection &index) { return off::wipe_index(index).has_value(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ok(off::store_playlist(db, playlist("p"), tracks({"a", "b"})));
    ok(off::set_track_status(db, "a", TrackStatus::completed, 1));
    EXPECT_TRUE(c.drop(db));
    // Stored again, but the list fails: the row is back with no links.
    EXPECT_FALSE(off::store_playlist(db, playlist("p"), tracks({"c", "boom"})).has_value());
    // Before the drop the counts were 2 and 1. Any that had been kept under the id "p" would show
    // up again now that the row is back.
    EXPECT_EQ(summary("p").total, 0u);
    EXPECT_EQ(summary("p").completed, 0u);
    EXPECT_EQ(off::serialize_playlist_summaries(ok(off::list_playlists(db))), grouped_listing(db));
    ok(off::remove_playlist(db, "p"));
  }
}

TEST_F(OfflineIndex, TheFileHoldsThreeTablesAndOneIndexAndExtrasAreDropped) {
  const auto path = dir / "acct" / "index.sqlite";
  // Lists type and name of the schema objects in a fixed order. The NOT LIKE leaves out SQLite's
  // own entries, such as the automatic indexes behind primary keys.
  const char *objects =
      "SELECT group_concat(type || ' ' || name, ', ') FROM "
      "(SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name)";
  const std::string schema =
      "index playlist_tracks_track, table playlist_tracks, table playlists, table tracks";
  EXPECT_EQ(cell(objects), schema);

  // A file that an earlier build gave kept counts, a trigger and two more indexes.
  ok(off::store_playlist(db, playlist("p"), tracks({"a", "b"})));
  // The kept total of 7 differs from the true 2, so a listing that still read this table would
  // give itself away below.
  ok(
      db.exec("CREATE TABLE playlist_counts (playlist_id TEXT PRIMARY KEY, total INTEGER NOT NULL, "
              "completed INTEGER NOT NULL, failed INTEGER NOT NULL) WITHOUT ROWID;"
              "INSERT INTO playlist_counts VALUES ('p', 7, 7, 0);"
              "CREATE TRIGGER playlist_counts_status AFTER UPDATE OF status ON tracks BEGIN "
              "UPDATE playlist_counts SET completed = completed + 1; END;"
              "CREATE INDEX tracks_status ON tracks(id, status);"
              "CREATE INDEX playlist_tracks_position ON playlist_tracks(playlist_id, position, track_id);"));
  db = ok(off::open_index(path));
  EXPECT_EQ(cell(objects), schema);
  // The version is 1 before and after, so dropping the extras cannot depend on a change of
  // version.
  EXPECT_EQ(cell("PRAGMA user_version"), "1");
  EXPECT_EQ(summary("p").total, 2u);

  // Links and statuses written by another connection count at once.
  {
    // Opened directly through SQLite, so none of the index functions take part in these writes,
    // and db has to find them in the file.
    auto other = ok(off::sqlite::database::open(path, {.flags = SQLITE_OPEN_READWRITE}));
    ok(
        other.exec("INSERT INTO tracks (id, json, title, status) VALUES ('c', '{}', 'C', 'failed');"
                   "INSERT INTO playlist_tracks VALUES ('p', 'c', 2);"
                   "UPDATE tracks SET status = 'completed' WHERE id = 'a';"));
  }
  // a is now completed, b is still pending and c has failed, which makes 3 in total with one
  // completed and one failed.
  const auto p = summary("p");
  EXPECT_EQ(p.total, 3u);
  EXPECT_EQ(p.completed, 1u);
  EXPECT_EQ(p.failed, 1u);
}

// These queries match the stored word itself. Failed tracks count as unfinished but do not make a
// playlist pending, and "Completed" matches none of the three, although list_playlist_tracks reads
// an unknown word as pending.
TEST_F(OfflineIndex, StatusWordsDecideWhatCountsAsWorkLeft) {
  struct {
    const char *status;
    bool pending_playlist, unfinished, completed;
  } const cases[] = {
      {"pending", true, true, false}, {"downloading", true, true, false}, {"completed", false, false, true},
      {"failed", false, true, false}, {"Completed", false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    ok(off::wipe_index(db));
    ok(off::store_playlist(db, playlist("p"), tracks({"t"})));
    // Writes any text as the status. There is no WHERE, because the wipe above leaves t as the
    // only track.
    auto stmt = db.prepare("UPDATE tracks SET status = ?1");
    ASSERT_TRUE(stmt.has_value());
    ok(stmt->bind_text(1, c.status));
    ok(stmt->run());
    EXPECT_EQ(ok(off::pending_playlist_ids(db)).size(), c.pending_playlist ? 1u : 0u);
    EXPECT_EQ(ok(off::unfinished_track_ids(db)).count("t"), c.unfinished ? 1u : 0u);
    EXPECT_EQ(ok(off::completed_track_ids(db)).size(), c.completed ? 1u : 0u);
  }
}

TEST_F(OfflineIndex, PendingPlaylistsSkipPausedAndEmptyOnesOldestFirst) {
  ok(off::store_playlist(db, playlist("later"), tracks({"a"})));
  ok(off::store_playlist(db, playlist("first"), tracks({"b", "c"})));
  ok(off::store_playlist(db, playlist("paused"), tracks({"d"})));
  ok(off::upsert_playlist(db, playlist("empty")));
  // The playlists were stored in the opposite order, so the times 10 and 20 show that the result
  // follows the creation time and not the order of insertion.
  ok(
      db.exec("UPDATE playlists SET created_at = 20 WHERE id = 'later';"
              "UPDATE playlists SET created_at = 10 WHERE id = 'first';"));
  ok(off::set_playlist_paused(db, "paused", true));
  EXPECT_EQ(ok(off::pending_playlist_ids(db)), (std::vector<std::string>{"first", "later"}));
  ok(off::set_playlist_paused(db, "paused", false));
  // "first", "later" and "paused" remain. "empty" has no track to fetch and stays out.
  EXPECT_EQ(ok(off::pending_playlist_ids(db)).size(), 3u);
  EXPECT_TRUE(ok(off::list_playlist_tracks(db, "nope")).empty());
  // A playlist that is not stored reads as not paused, without an error.
  EXPECT_FALSE(ok(off::playlist_paused(db, "nope")));
}

// One unreadable value fails the whole call; the row is neither skipped nor given a default.
TEST_F(OfflineIndex, TypedReadsRefuseValuesOfAnotherKind) {
  struct {
    const char *name;
    // Column types in SQLite are only a preference: a value that cannot be converted without loss
    // is stored as it is, so 1.5 stays a real number and 'many' stays text even in an integer
    // column.
    const char *tamper;
    // The playlist listing returns no track column, so a damaged track value leaves it readable,
    // and a damaged playlist value does not touch the track list.
    bool breaks_tracks, breaks_playlists;
  } const cases[] = {
      {"negative attempts", "UPDATE tracks SET attempts = -1", true, false},
      {"attempts above 32 bits", "UPDATE tracks SET attempts = 4294967296", true, false},
      {"attempts as text", "UPDATE tracks SET attempts = 'many'", true, false},
      {"title as a blob", "UPDATE tracks SET title = X'00'", true, false},
      {"image as a blob", "UPDATE tracks SET image = X'01'", true, false},
      {"size as real", "UPDATE tracks SET size = 1.5", true, false},
      {"text not UTF-8", "UPDATE tracks SET json = CAST(X'FF' AS TEXT)", true, false},
      {"paused as text", "UPDATE playlists SET paused = 'yes'", false, true},
      {"is_private as real", "UPDATE playlists SET is_private = 0.5", false, true},
      {"playlist title as a blob", "UPDATE playlists SET title = X'00'", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ok(off::wipe_index(db));
    ok(off::store_playlist(db, playlist("p"), tracks({"a", "b"})));
    ok(db.exec(c.tamper));
    EXPECT_EQ(off::list_playlist_tracks(db, "p").has_value(), !c.breaks_tracks);
    EXPECT_EQ(off::list_playlists(db).has_value(), !c.breaks_playlists);
  }
  ok(off::wipe_index(db));
  ok(off::store_playlist(db, playlist("p"), tracks({"a"})));
  // The largest 32-bit value, one below the 4294967296 that is refused above.
  ok(db.exec("UPDATE tracks SET attempts = 4294967295"));
  EXPECT_EQ(ok(off::list_playlist_tracks(db, "p"))[0].attempts, 4294967295u);
}
