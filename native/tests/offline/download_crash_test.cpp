/*
 * Two tests run the download driver as a child process against an in-process loopback server and
 * judge it by its exit status, the requests it sent and what it left on disk. The crash test kills
 * it in five runs at random points, then lets a sixth finish. Before each run the test works out
 * from the partial files where every download must continue, and afterwards it compares that with
 * the Range headers the server recorded. The server's handler and the test body share two atomics,
 * one choosing slow or fast sending and one counting pieces, which is how a kill is timed to land
 * inside a body.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "fakes/https_server.hpp"
#include "fakes/track_corpus.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/track_files.hpp"
#include "offline/index/index.hpp"
#include "support.hpp"

extern char **environ;

namespace {

using namespace std::chrono_literals;
using namespace app::offline;

constexpr std::size_t track_count = 6;
// Each track is 16 pieces on the wire and 8 chunks of 65536 bytes on disk, so two pieces must
// arrive before a chunk can be complete.
constexpr std::size_t track_size = 512 * 1024;
constexpr std::size_t piece = 32 * 1024;

// The downloader in a driver process that the test kills with SIGKILL at random points
// and starts again, against a loopback server that sends bodies slowly enough to be
// caught in the middle.
class DownloadCrash : public ::testing::Test {
protected:
  DownloadCrash() {
    for (std::size_t k = 0; k < track_count; ++k) sources.push_back(test::corpus_track(k, track_size));
    // The server starts only once sources is filled, because its handler indexes that vector for
    // each request.
    server = std::make_unique<test::https_server>(
        [this](const test::http_request &req, test::https_connection &c) { answer(req, c); },
        test::https_server_options{.dns_names = {test::corpus_host}, .stall_handshake = false});
  }

  void answer(const test::http_request &req, test::https_connection &c) {
    // "/t3" gives 3, the index into sources.
    const auto k = std::stoul(req.target.substr(2));
    const std::string body(sources.at(k).begin(), sources.at(k).end());
    const std::string range = req.header("range");
    // "bytes=131072-" loses its first six characters and stoull stops at the dash, giving 131072.
    // The 206 reply then names bytes 131072-524287/524288 with a length of 393216.
    std::uint64_t from = range.empty() ? 0 : std::stoull(range.substr(6));
    std::string head;
    if (from == 0) {
      head = "HTTP/1.1 200 OK\r\nETag: \"e" + std::to_string(k) +
             "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    } else {
      head = "HTTP/1.1 206 Partial Content\r\nETag: \"e" + std::to_string(k) + "\"\r\nContent-Range: bytes " +
             std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
             std::to_string(body.size()) + "\r\nContent-Length: " + std::to_string(body.size() - from) +
             "\r\n\r\n";
    }
    if (!c.write(head) || !paced) {
      c.write(body.substr(from));
      return;
    }
    for (std::uint64_t at = from; at < body.size(); at += piece) {
      if (!c.write(body.substr(at, piece))) return;
      ++pieces_sent;
      // The pause spreads a whole track over at least 48 ms, which leaves time for a kill between
      // pieces.
      if (c.stall(3ms)) return;
    }
  }

  pid_t spawn(const std::string &mode) {
    const std::string port = std::to_string(server->port());
    const std::string ca = server->ca_file().string();
    const std::string folder = dir.path().string();
    const std::string tracks = std::to_string(track_count);
    const std::string size = std::to_string(track_size);
    // The array only points into the strings above, so they must stay alive until posix_spawn
    // returns. The order is the one the driver reads, and the null ends the list.
    std::vector<const char *> args{DOWNLOAD_DRIVER, folder.c_str(), port.c_str(), ca.c_str(),
                                   tracks.c_str(),  size.c_str(),   mode.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(
        posix_spawn(&pid, DOWNLOAD_DRIVER, nullptr, nullptr, const_cast<char *const *>(args.data()), environ),
        0);
    return pid;
  }

  // The driver's exit status once it ends, or -1 when it is still running at the deadline.
  static int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      // waitpid returns 0 while the child runs. A child ended by a signal gives 128, which differs
      // from the driver's own codes 0, 1 and 77.
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(2ms);
    }
  }

  // Whether the driver has ended, without reaping it (so its id cannot be reused).
  static bool ended(pid_t pid) {
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended, so the zeroed si_pid is what
    // tells the two cases apart.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  }

  // Where each partial file on disk continues: its intact chunks times 65536.
  std::map<std::string, std::uint64_t> resume_points() {
    std::map<std::string, std::uint64_t> out;
    if (!std::filesystem::exists(dir / "tracks")) return out;
    for (const auto &e : std::filesystem::directory_iterator(dir / "tracks")) {
      const auto name = e.path().filename().string();
      if (!name.ends_with(".trx.part")) continue;
      auto probe = probe_track_file(e.path(), master_key_view(test::corpus_key));
      // A file with no intact chunk is left out, so nothing is expected of its next request.
      // Otherwise "t3.trx.part" loses nine characters and three intact chunks give t3 an offset of
      // 196608.
      if (probe && probe->intact_chunks > 0)
        out[name.substr(0, name.size() - 9)] = probe->intact_chunks * trx_chunk_size;
    }
    return out;
  }

  std::vector<std::uint8_t> decrypted(const std::string &track) {
    auto reader = open_track_reader(track_file_path(dir.path(), track), master_key_view(test::corpus_key));
    // Failure comes back as an empty vector, which cannot equal a source track and so fails the
    // caller's comparison.
    if (!reader) return {};
    auto bytes = read_track_range(*reader, 0, reader->plaintext_length() - 1);
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  std::vector<std::vector<std::uint8_t>> sources;
  std::atomic<bool> paced{true};
  std::atomic<int> pieces_sent{0};
  // Declared after sources and the atomics, so it is destroyed before the data its handler uses.
  std::unique_ptr<test::https_server> server;
  test::temp_dir dir;
};

TEST_F(DownloadCrash, KilledAtRandomPointsAndRestartedEveryTrackEndsIntact) {
  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::size_t resumes_seen = 0;
  for (int run = 0; run < 5; ++run) {
    // Must be read before the spawn, since the new driver changes these files. On the first run
    // there is no tracks folder and the map is empty.
    const auto expected = resume_points();
    const auto requests_before = server->requests().size();
    pieces_sent = 0;
    const pid_t pid = spawn("run");
    // Mostly in the middle of a body; sometimes during start-up.
    const int threshold = std::uniform_int_distribution<int>(0, 40)(rng);
    if (threshold == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 80)(rng)));
    } else {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      // A run with little left to fetch may finish before reaching the threshold, hence the check
      // for an ended child.
      while (pieces_sent < threshold && std::chrono::steady_clock::now() < deadline && !ended(pid))
        std::this_thread::sleep_for(1ms);
    }
    if (!ended(pid)) kill(pid, SIGKILL);
    // Blocks until the child is gone, so the partial files no longer change when the next round
    // reads them.
    waitpid(pid, nullptr, 0);

    // A partial file left by the run before resumes where its intact chunks end.
    const auto requests = server->requests();
    for (const auto &[track, offset] : expected) {
      for (std::size_t i = requests_before; i < requests.size(); ++i) {
        if (requests[i].target != "/" + track) continue;
        EXPECT_EQ(requests[i].header("range"), "bytes=" + std::to_string(offset) + "-") << track;
        ++resumes_seen;
        // Only the track's first request in this run has to match the offset; a later one may
        // start elsewhere. A run killed before asking for the track checks nothing.
        break;
      }
    }
  }

  paced = false;
  const auto expected = resume_points();
  const auto requests_before = server->requests().size();
  ASSERT_EQ(wait_exit(spawn("run"), 60s), 0);
  const auto requests = server->requests();
  for (const auto &[track, offset] : expected) {
    for (std::size_t i = requests_before; i < requests.size(); ++i) {
      if (requests[i].target != "/" + track) continue;
      EXPECT_EQ(requests[i].header("range"), "bytes=" + std::to_string(offset) + "-") << track;
      ++resumes_seen;
      break;
    }
  }
  // Without at least one resume the Range checks above would have passed without testing anything.
  EXPECT_GE(resumes_seen, 1u);

  for (std::size_t k = 0; k < track_count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(decrypted("t" + std::to_string(k)), sources[k]);
  }
  // A leftover "t3.trx.part" has the extension ".part" and fails here.
  for (const auto &e : std::filesystem::directory_iterator(dir / "tracks"))
    EXPECT_TRUE(e.path().extension() == ".trx") << e.path();

  auto db = open_index(dir / "index.sqlite");
  ASSERT_TRUE(db.has_value());
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.has_value());
  ASSERT_TRUE(check->step().value_or(false));
  // SQLite answers with the single row "ok" for a sound database and with descriptions of the
  // problems otherwise.
  EXPECT_EQ(check->text(0).value_or(""), "ok");
  const auto rows = list_playlist_tracks(*db, "p");
  ASSERT_TRUE(rows.has_value());
  for (const auto &r : *rows) EXPECT_EQ(r.status, TrackStatus::completed) << r.id;
}

TEST_F(DownloadCrash, FullDiskPausesThePlaylistAndDamagesNothing) {
  paced = false;
  // The driver mounts a 1 MiB file system of its own over "tracks": the first track
  // fits, the second fails its write with ENOSPC.
  const int status = wait_exit(spawn("full-disk"), 60s);
  if (status == 77) GTEST_SKIP() << "this system does not allow a private mount";
  EXPECT_EQ(status, 0);
}

}  // namespace
