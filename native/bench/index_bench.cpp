// The offline index under a realistic load: 500 playlists of 100 tracks each.
//
// index_list_playlists: the listing behind `offline_playlists` divided by the same
// grouped statement run bare through the SQLite C API, on the same file in the same run:
// prepared once, stepped through, every column fetched, no records built. The bare side
// has a connection of its own with the same page cache as the index's, so the ratio shows
// what our layer costs (typed reads, records, allocations), not a cache size.
//
// Also times replacing one playlist's list of 100 with 1,000 and with 10,000 new tracks
// (one transaction each, its commit included) and listing a 10,000-track playlist.
// Prints medians in milliseconds; the growth ratio (10,000 over 1,000) stays near 10 only
// while the replacement is linear.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "offline/index/index.hpp"

namespace {

namespace off = app::offline;

template <class T>
T must(off::index_result<T> r) {
  if (!r) {
    std::fprintf(stderr, "index failure: %s\n", r.error().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

void must(off::index_result<> r) {
  if (!r) {
    std::fprintf(stderr, "index failure: %s\n", r.error().c_str());
    std::exit(1);
  }
}

std::vector<off::TrackMeta> make_tracks(const std::string &prefix, int count) {
  // A service record of a few hundred bytes, as the pages hand it over.
  const std::string record(600, 'x');
  std::vector<off::TrackMeta> tracks;
  tracks.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    tracks.push_back(off::TrackMeta{
        .id = fmt::format("{}-{}", prefix, i),
        .title = fmt::format("Track {}", i),
        .image = fmt::format("https://static.example/covers/{}-{}.jpg", prefix, i),
        .artists = "Some Artist, Another",
        .duration = 215.4,
        .size = std::nullopt,
        .url = fmt::format("https://media.example/{}/{}.mp3?token=abcdef", prefix, i),
        .json = record,
    });
  }
  return tracks;
}

template <class F>
double time_ms(F &&body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The listing's statement, word for word as the index runs it.
constexpr const char *listing_sql =
    "SELECT p.id, p.title, p.description, p.image, p.is_private, p.username, p.user_image, "
    "p.local_image, p.paused, COUNT(t.id), COALESCE(SUM(t.status = 'completed'), 0), "
    "COALESCE(SUM(t.status = 'failed'), 0), p.is_curated AND COUNT(t.id) > 0 "
    "FROM playlists p LEFT JOIN playlist_tracks pt ON pt.playlist_id = p.id "
    "LEFT JOIN tracks t ON t.id = pt.track_id GROUP BY p.id ORDER BY p.created_at DESC";

// A bare connection on the index file, with the index's page cache, and the listing
// prepared on it once.
struct bare_listing {
  sqlite3 *db = nullptr;
  sqlite3_stmt *stmt = nullptr;

  explicit bare_listing(const std::filesystem::path &file) {
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, listing_sql, -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "bare listing: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
  }
  ~bare_listing() {
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
  }
  bare_listing(const bare_listing &) = delete;
  bare_listing &operator=(const bare_listing &) = delete;

  // Steps through every row and fetches every column; returns the row count.
  std::size_t run() {
    std::size_t rows = 0;
    std::uint64_t seen = 0;
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      ++rows;
      for (int column : {0, 1, 2, 3, 5, 6, 7}) {
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, column));
        seen += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, column));
      }
      for (int column : {4, 8, 9, 10, 11, 12})
        seen += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, column));
    }
    if (rc != SQLITE_DONE) {
      std::fprintf(stderr, "bare listing: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(seen);
    return rows;
  }
};

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <class F>
double median_ms(int runs, F &&body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(time_ms(body));
  return median(std::move(times));
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "index-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  {
    auto db = must(off::open_index(folder / "index.sqlite"));

    for (int p = 0; p < 500; ++p) {
      const auto id = fmt::format("playlist-{}", p);
      must(off::upsert_playlist(db, off::PlaylistMeta{.id = id, .title = "A playlist", .is_private = false}));
      const auto tracks = make_tracks(fmt::format("p{}", p), 100);
      must(off::replace_playlist_tracks(db, id, tracks));
      for (int t = 0; t < 30; ++t)
        must(off::set_track_status(db, tracks[static_cast<std::size_t>(t)].id, off::TrackStatus::completed,
                                   1));
      for (int t = 30; t < 40; ++t)
        must(off::set_track_status(db, tracks[static_cast<std::size_t>(t)].id, off::TrackStatus::failed, 3));
    }

    // Interleaved, so both sides see the machine in the same state.
    double list_ratio = 0;
    {
      bare_listing bare(folder / "index.sqlite");
      std::vector<double> ours;
      std::vector<double> floor;
      for (int run = 0; run < 41; ++run) {
        ours.push_back(time_ms([&] {
          auto rows = must(off::list_playlists(db));
          if (rows.size() != 500) std::exit(1);
          benchmark::DoNotOptimize(rows);
        }));
        floor.push_back(time_ms([&] {
          if (bare.run() != 500) std::exit(1);
        }));
      }
      list_ratio = median(ours) / median(floor);
      std::fprintf(stderr, "index_list_playlists: ours %.3f ms, bare %.3f ms\n", median(ours), median(floor));
    }

    // Each run hands over a list of `count` new tracks for playlist-0 (its 100 tracks are
    // orphaned), then puts the 100 back outside the timing, so every run starts alike.
    const auto original = make_tracks("p0", 100);
    auto replace = [&](int count, int runs) {
      std::vector<std::vector<off::TrackMeta>> lists;
      for (int r = 0; r < runs; ++r) lists.push_back(make_tracks(fmt::format("n{}-{}", count, r), count));
      std::vector<double> times;
      for (int r = 0; r < runs; ++r) {
        times.push_back(time_ms([&] {
          auto orphans =
              must(off::replace_playlist_tracks(db, "playlist-0", lists[static_cast<std::size_t>(r)]));
          benchmark::DoNotOptimize(orphans);
        }));
        must(off::replace_playlist_tracks(db, "playlist-0", original));
      }
      return median(std::move(times));
    };
    const double replace_1k = replace(1000, 15);
    const double replace_10k = replace(10000, 7);

    must(off::replace_playlist_tracks(db, "playlist-0", make_tracks("big", 10000)));
    const double list_tracks = median_ms(21, [&] {
      auto rows = must(off::list_playlist_tracks(db, "playlist-0"));
      if (rows.size() != 10000) std::exit(1);
      benchmark::DoNotOptimize(rows);
    });

    const double growth = replace_10k / replace_1k;
    std::printf("index_list_playlists ratio=%.3f goal=1.2\n", list_ratio);
    std::printf("index_replace_10k value=%.3f goal=180\n", replace_10k);
    std::printf("index_list_tracks_10k value=%.3f goal=25\n", list_tracks);
    std::printf("index_replace_growth ratio=%.3f goal=12\n", growth);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
