// A downloader in a process of its own, for the crash and full-disk tests:
//   download_driver <account folder> <port> <ca file> <tracks> <track size> run|full-disk
// "run" downloads playlist "p" (tracks t0..) from the loopback server until it is
// completed (exit 0). "full-disk" first mounts a small file system of its own over the
// tracks folder (exit 77 when the system does not allow it), lets the disk fill, and
// then checks that the playlist is paused and that nothing stored is damaged (exit 0).

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/track_corpus.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/track_files.hpp"
#include "offline/downloader/worker.hpp"
#include "platform/free_space.hpp"

namespace {

using namespace app::offline;

int fail(const std::string &why) {
  std::fprintf(stderr, "driver: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 7) return fail("usage");
  const std::filesystem::path folder = argv[1];
  const std::string port = argv[2];
  const std::string ca = argv[3];
  const std::size_t tracks = std::stoul(argv[4]);
  const std::size_t size = std::stoul(argv[5]);
  const std::string mode = argv[6];
  const bool full_disk = mode == "full-disk";

  std::filesystem::create_directories(folder / "tracks");
  if (full_disk) {
    // Before any thread exists: a private mount namespace with a 1 MiB file system.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", (folder / "tracks").c_str(), "tmpfs", 0, "size=1m") != 0) {
      return 77;
    }
  }

  auto db = open_index(folder / "index.sqlite");
  if (!db) return fail("index: " + db.error());
  auto index = std::make_shared<shared_index>();
  index->connection = std::move(*db);
  {
    std::vector<TrackMeta> metas;
    for (std::size_t k = 0; k < tracks; ++k) {
      const std::string id = "t" + std::to_string(k);
      metas.push_back({.id = id,
                       .title = id,
                       .url = "https://" + std::string(test::corpus_host) + ":" + port + "/" + id});
    }
    std::lock_guard lock(index->lock);
    if (!playlist_exists(index->connection, "p").value_or(false)) {
      if (auto s = store_playlist(index->connection, PlaylistMeta{.id = "p", .title = "p"}, metas); !s)
        return fail("store: " + s.error());
    }
  }

  // A run after everything was stored has nothing queued at start: ask for a pass anyway,
  // so the run still ends with the playlist's status.
  bool nothing_pending = false;
  {
    std::lock_guard lock(index->lock);
    nothing_pending = pending_playlist_ids(index->connection).value_or(std::vector<std::string>{}).empty();
  }

  auto fetch =
      build_download_client({.allowed_domains = {"alpha.test"},
                             .connect_timeout = std::chrono::seconds(15),
                             .read_timeout = std::chrono::seconds(30),
                             .test_resolve = {std::string(test::corpus_host) + ":" + port + ":127.0.0.1"},
                             .test_ca_file = ca});
  if (!fetch) return fail("client: " + fetch.error());

  std::mutex mutex;
  std::condition_variable changed;
  std::string last_word;
  auto sink = [&](const OfflineEvent &e) {
    auto *s = std::get_if<OfflineEvent::State>(&e.value);
    if (!s || s->status == "queued" || s->status == "downloading") return;
    {
      std::lock_guard lock(mutex);
      last_word = s->status;
    }
    changed.notify_all();
  };

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  asio::thread_pool pool(1);
  std::thread runner([&] { io.run(); });
  auto d = start_downloader(
      DownloaderOptions{
          .account_folder = folder,
          .fetcher = *fetch,
          .sleeper = make_timer_sleeper(),
          .event_sink = sink,
          // The full disk must show itself as a failing write, not through the probe.
          .free_space_probe = full_disk ? FreeSpaceFn([](const std::filesystem::path &) {
            return std::optional<std::uint64_t>();
          })
                                        : FreeSpaceFn(platform::free_bytes_available),
          .index = index,
          .master_key = test::corpus_key,
      },
      {.run_time = io.get_executor(), .blocking_pool = pool.get_executor()});

  if (nothing_pending) enqueue_playlist(*d, "p");

  std::string word;
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return !last_word.empty(); });
    word = last_word;
  }
  request_stop(*d);
  while (!d->worker_exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  work.reset();
  io.stop();
  runner.join();
  pool.join();

  if (!full_disk) return word == "completed" ? 0 : fail("ended " + word);

  // The disk filled: the playlist must be paused, and every completed track intact.
  if (word != "no-space") return fail("ended " + word);
  std::lock_guard lock(index->lock);
  if (!playlist_paused(index->connection, "p").value_or(false)) return fail("not paused");
  auto rows = list_playlist_tracks(index->connection, "p");
  if (!rows) return fail(rows.error());
  std::size_t completed = 0;
  for (std::size_t k = 0; k < rows->size(); ++k) {
    const auto &row = (*rows)[k];
    if (row.status != TrackStatus::completed) continue;
    ++completed;
    auto reader = open_track_reader(track_file_path(folder, row.id), master_key_view(test::corpus_key));
    if (!reader) return fail("cannot open " + row.id);
    auto bytes = read_track_range(*reader, 0, reader->plaintext_length() - 1);
    if (!bytes || *bytes != test::corpus_track(k, size)) return fail("damaged " + row.id);
  }
  if (completed == 0 || completed == rows->size()) return fail("completed " + std::to_string(completed));
  std::printf("completed=%zu\n", completed);
  return 0;
}
