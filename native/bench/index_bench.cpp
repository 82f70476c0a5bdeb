// The offline index under a realistic load: 500 playlists of 100 tracks each. Times the
// listing behind `offline_playlists`, replacing one playlist's list of 100 with 1,000 and
// with 10,000 new tracks (one transaction each, its commit included), and listing a
// 10,000-track playlist. Prints medians in milliseconds; the growth ratio
// (10,000 over 1,000) stays near 10 only while the replacement is linear.
#include <benchmark/benchmark.h>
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

    const double list_playlists = median_ms(51, [&] {
      auto rows = must(off::list_playlists(db));
      benchmark::DoNotOptimize(rows);
    });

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
    std::printf("index_list_playlists value=%.3f goal=5\n", list_playlists);
    std::printf("index_replace_10k value=%.3f goal=250\n", replace_10k);
    std::printf("index_list_tracks_10k value=%.3f goal=50\n", list_tracks);
    std::printf("index_replace_growth ratio=%.3f goal=12\n", growth);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
