/*
 * Runs download_track to its end for a set of server faults and checks the outcome, the attempts
 * kept in the index, the Range headers the server saw and the decrypted file. The URL path names
 * the fault, so answer() picks its reply from the request target and counts hits per path under a
 * mutex that the tests also take. download() stores a one-track playlist, runs the coroutine, then
 * reads the attempts back. The server has to be built before the client, which takes its name
 * entries and CA file from it.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "fakes/download_fakes.hpp"
#include "fakes/https_server.hpp"
#include "fakes/run_async.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/track_download.hpp"
#include "offline/downloader/track_files.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace app::offline;

// Given to the Downloader as master key and used again by decrypts() to open the stored file, so
// both must stay the same.
constexpr std::array<std::uint8_t, 32> key{5, 5, 5};

// One track download through the real client against a loopback HTTPS server whose
// first answer for each path is a fault; later answers serve the file properly, by
// range when asked.
class DownloadFaults : public ::testing::Test {
protected:
  DownloadFaults() {
    server = std::make_unique<test::https_server>(
        [this](const test::http_request &req, test::https_connection &c) { answer(req, c); },
        test::https_server_options{.dns_names = {"media.alpha.test"}, .stall_handshake = false});
    // The read time-out of 1 s must stay well below the 30 s stall in answer(), or the stall case
    // would not end by time-out.
    auto built = build_download_client({.allowed_domains = {"alpha.test"},
                                        .connect_timeout = 15s,
                                        .read_timeout = 1000ms,
                                        .test_resolve = server->resolve_entries(),
                                        .test_ca_file = server->ca_file().string()});
    EXPECT_TRUE(built.has_value());
    auto db = open_index(dir / "index.sqlite");
    EXPECT_TRUE(db.has_value());
    index = std::make_shared<shared_index>();
    index->connection = std::move(*db);
    std::filesystem::create_directories(dir / "tracks");
    d = std::make_shared<Downloader>(DownloaderOptions{
        .account_folder = dir.path(),
        .fetcher = *built,
        .sleeper = sleeper,
        .event_sink = [this](const OfflineEvent &e) { events(e); },
        .free_space_probe = {},
        .index = index,
        .master_key = key,
        .random = nullptr,
        .backoff_random = nullptr,
    });
  }

  void answer(const test::http_request &req, test::https_connection &c) {
    int hit = 0;
    {
      std::lock_guard lock(mutex);
      hit = ++hits[req.target];
      ranges[req.target].push_back(req.header("range"));
    }
    const std::string mode = req.target.substr(1);
    const std::string body(source.begin(), source.end());
    // Declares the full 400000 bytes even where a fault sends fewer, which is how the client can
    // tell that a body was cut off.
    const std::string head =
        "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // These statuses come back on every request for the path, not just the first.
    if (mode == "401" || mode == "403" || mode == "404" || mode == "410") {
      c.write(test::http_answer(std::stoi(mode), {{"Content-Type", "text/html"}}, "<p>gone</p>"));
      return;
    }
    if (hit == 1) {
      if (mode == "drop") {
        // 200000 bytes hold three whole chunks of 65536, which is 196608 bytes; the 3392 bytes
        // after them are asked for again.
        c.write(head + body.substr(0, 200000));
        c.close();
        return;
      }
      if (mode == "stall") {
        c.write(head + body.substr(0, 150000));
        c.stall(30s);
        c.close();
        return;
      }
      if (mode == "html") {
        c.write(test::http_answer(200, {{"Content-Type", "Text/HTML; charset=utf-8"}}, "<p>sign in</p>"));
        return;
      }
      // A mode that reaches this point must be ok or a number: 503 becomes a 503 answer, while any
      // other word would make stoi throw.
      if (mode != "ok") {
        c.write(test::http_answer(std::stoi(mode), {}, "busy"));
        return;
      }
    }
    const std::string range = req.header("range");
    if (range.empty()) {
      c.write(head + body);
      return;
    }
    // Skips the six characters of "bytes=" and stops at the dash, so "bytes=196608-" gives 196608.
    // The end in Content-Range is inclusive, so the answer then says "bytes 196608-399999/400000".
    const auto from = std::stoull(range.substr(6));
    c.write(test::http_answer(
        206,
        {{"ETag", "\"e1\""},
         {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                               std::to_string(body.size())}},
        body.substr(from)));
  }

  std::string url(const std::string &path) const {
    return "https://media.alpha.test:" + std::to_string(server->port()) + path;
  }

  std::pair<TrackOutcome, std::uint32_t> download(const std::string &track, const std::string &mode) {
    TrackMeta meta{.id = track, .title = track, .url = url("/" + mode)};
    {
      // The block gives the index lock back before the download runs; it is taken again afterwards
      // to read the attempts.
      std::lock_guard lock(index->lock);
      EXPECT_TRUE(
          store_playlist(index->connection, PlaylistMeta{.id = track + "p", .title = "p"}, {&meta, 1}));
    }
    const std::string playlist = track + "p";
    const track_to_fetch row{.id = track,
                             .status = TrackStatus::pending,
                             .attempts = 0,
                             .remote_url = {},
                             .image = {},
                             .local_image = {}};
    const auto outcome = test::run_async(download_track(*d, playlist, row), 60s);
    std::lock_guard lock(index->lock);
    return {outcome, list_playlist_tracks(index->connection, playlist).value().at(0).attempts};
  }

  bool decrypts(const std::string &track) {
    auto reader = open_track_reader(track_file_path(dir.path(), track), master_key_view(key));
    if (!reader) return false;
    // The end position is inclusive, so 400000 plain bytes are read as 0 to 399999.
    auto bytes = read_track_range(*reader, 0, reader->plaintext_length() - 1);
    return bytes && *bytes == source;
  }

  // Six chunks of 65536 make 393216 bytes, so the file ends in a shorter seventh chunk.
  const std::vector<std::uint8_t> source = test::pattern_bytes(400000, 9);
  std::unique_ptr<test::https_server> server;
  test::temp_dir dir;
  std::shared_ptr<shared_index> index;
  std::shared_ptr<fakes::recording_sleeper> sleeper = std::make_shared<fakes::recording_sleeper>();
  fakes::event_recorder events;
  std::shared_ptr<Downloader> d;
  // Guards hits and ranges, which the server's handler writes and the test body reads.
  std::mutex mutex;
  std::map<std::string, int> hits;
  std::map<std::string, std::vector<std::string>> ranges;
};

TEST_F(DownloadFaults, EachFaultEndsAsItsKindRequires) {
  struct row {
    const char *mode;
    TrackOutcome outcome;
    std::uint32_t attempts;
    std::vector<std::string> ranges;  // the Range header of each request
  } cases[] = {
      // a body cut off after three whole chunks continues after them
      {"drop", TrackOutcome::Stored, 1, {"", "bytes=196608-"}},
      // a body that stalls past the read time-out, after two whole chunks
      {"stall", TrackOutcome::Stored, 1, {"", "bytes=131072-"}},
      // transient statuses are retried after a back-off, counting one attempt
      {"408", TrackOutcome::Stored, 2, {"", ""}},
      {"429", TrackOutcome::Stored, 2, {"", ""}},
      {"500", TrackOutcome::Stored, 2, {"", ""}},
      {"503", TrackOutcome::Stored, 2, {"", ""}},
      // a web page in place of media is a network failure: no attempt counted
      {"html", TrackOutcome::Stored, 1, {"", ""}},
      // expired addresses ask for fresh ones
      {"401", TrackOutcome::RefreshUrls, 1, {""}},
      {"403", TrackOutcome::RefreshUrls, 1, {""}},
      {"404", TrackOutcome::RefreshUrls, 1, {""}},
      {"410", TrackOutcome::RefreshUrls, 1, {""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // A track and a path of its own per mode keep the hit counts apart, so the faulty first answer
    // is met in each case.
    const std::string track = std::string("t") + c.mode;
    EXPECT_EQ(download(track, c.mode), std::make_pair(c.outcome, c.attempts));
    EXPECT_EQ(decrypts(track), c.outcome == TrackOutcome::Stored);
    std::lock_guard lock(mutex);
    // Comparing the whole list also fixes the number of requests: an expired address must be asked
    // once and not retried.
    EXPECT_EQ(ranges["/" + std::string(c.mode)], c.ranges);
  }
  // The playlist "thtmlp" is the one download() made for the track "thtml". The wait is zero
  // because that download has already ended.
  EXPECT_TRUE(events.wait_for("state:thtmlp:waiting-for-network", 0ms));
}

TEST_F(DownloadFaults, ResumedRequestCarriesTheFirstAnswersValidator) {
  EXPECT_EQ(download("tdrop", "drop").first, TrackOutcome::Stored);
  std::vector<test::http_request> resumed;
  for (const auto &r : server->requests())
    if (!r.header("range").empty()) resumed.push_back(r);
  // Leaves the test on a wrong count, so that resumed[0] below exists.
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].header("if-range"), "\"e1\"");
}

}  // namespace
