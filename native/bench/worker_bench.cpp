// Downloads a playlist of 1,000 small tracks from a loopback HTTPS server through the
// download worker (index updates, events, sealed files) and, in the same run, the durable
// floor: the same 1,000 transfers made back to back with the download client alone, each
// body sealed into a container file of its own, flushed to the disk (fsync) and renamed
// to its final name, as any store that keeps a finished track across a crash must. Prints
// the worker's time divided by the floor's (best of a few rounds each, interleaved).
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fakes/https_server.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/worker.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using seconds_f = std::chrono::duration<double>;

constexpr std::size_t track_count = 1000;
constexpr std::size_t track_size = 16 * 1024;

std::string address_of(std::uint16_t port, std::size_t k) {
  return fmt::format("https://media.alpha.test:{}/t{}", port, k);
}

double time_durable(app::offline::HttpFetch &fetch, std::uint16_t port) {
  using namespace app::offline;
  test::temp_dir dir;
  std::array<std::uint8_t, trx_master_key_size> key{};
  platform::system_random().fill(key);
  asio::io_context io;
  std::size_t stored = 0;
  const auto start = std::chrono::steady_clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (std::size_t k = 0; k < track_count; ++k) {
          auto response = co_await fetch.get(address_of(port, k));
          if (!response) co_return;
          const auto length = (*response)->content_length();
          if (!length) co_return;
          const auto part = dir / fmt::format("t{}.trx.part", k);
          auto file = writable_file::create(part);
          if (!file) co_return;
          auto writer = create_track_writer(buffered_file_writer(std::move(*file)), master_key_view(key),
                                            *length, platform::system_random());
          if (!writer) co_return;
          for (;;) {
            auto piece = co_await (*response)->next_chunk();
            if (!piece) co_return;
            if (!*piece) break;
            if (!write_track_bytes(*writer, **piece)) co_return;
          }
          auto out = finish_track_writer(std::move(*writer));
          if (!out) co_return;
          auto sealed = out->into_file();
          if (!sealed || !sealed->sync() || !sealed->close()) co_return;
          std::error_code ec;
          std::filesystem::rename(part, dir / fmt::format("t{}.trx", k), ec);
          if (ec) co_return;
          ++stored;
        }
      },
      [](std::exception_ptr) {});
  io.run();
  const seconds_f spent = std::chrono::steady_clock::now() - start;
  if (stored != track_count) {
    std::fprintf(stderr, "worker_bench: the durable floor's transfers failed\n");
    std::exit(1);
  }
  return spent.count();
}

double time_worker(const std::shared_ptr<app::offline::HttpFetch> &fetch, std::uint16_t port) {
  using namespace app::offline;
  test::temp_dir dir;
  auto db = open_index(dir / "index.sqlite");
  if (!db) std::exit(1);
  auto index = std::make_shared<shared_index>();
  index->connection = std::move(*db);
  std::vector<TrackMeta> tracks;
  for (std::size_t k = 0; k < track_count; ++k)
    tracks.push_back({.id = fmt::format("t{}", k), .title = "t", .url = address_of(port, k)});
  if (!store_playlist(index->connection, PlaylistMeta{.id = "p", .title = "p"}, tracks)) std::exit(1);

  std::mutex mutex;
  std::condition_variable changed;
  std::string word;
  std::array<std::uint8_t, 32> key{};
  platform::system_random().fill(key);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  asio::thread_pool pool(1);
  std::thread runner([&] { io.run(); });
  const auto start = std::chrono::steady_clock::now();
  auto d = start_downloader(
      DownloaderOptions{
          .account_folder = dir.path(),
          .fetcher = fetch,
          .sleeper = make_timer_sleeper(),
          .event_sink =
              [&](const OfflineEvent &e) {
                auto *s = std::get_if<OfflineEvent::State>(&e.value);
                if (!s || s->status == "queued" || s->status == "downloading") return;
                std::lock_guard lock(mutex);
                word = s->status;
                changed.notify_all();
              },
          .free_space_probe = {},
          .index = index,
          .master_key = key,
      },
      {.run_time = io.get_executor(), .blocking_pool = pool.get_executor()});
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !word.empty(); });
  }
  const seconds_f spent = std::chrono::steady_clock::now() - start;
  request_stop(*d);
  while (!d->worker_exited) std::this_thread::sleep_for(1ms);
  work.reset();
  io.stop();
  runner.join();
  pool.join();
  if (word != "completed") {
    std::fprintf(stderr, "worker_bench: the playlist ended %s\n", word.c_str());
    std::exit(1);
  }
  return spent.count();
}

}  // namespace

int main() {
  const auto bytes = test::pattern_bytes(track_size);
  std::string answer =
      fmt::format("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: {}\r\n\r\n", track_size);
  answer.append(bytes.begin(), bytes.end());
  test::https_server server([&](const test::http_request &, test::https_connection &c) { c.write(answer); },
                            {.dns_names = {"media.alpha.test"}, .stall_handshake = false});
  auto fetch = app::offline::build_download_client({.allowed_domains = {"alpha.test"},
                                                    .connect_timeout = 15s,
                                                    .read_timeout = 30s,
                                                    .test_resolve = server.resolve_entries(),
                                                    .test_ca_file = server.ca_file().string()});
  if (!fetch) {
    std::fprintf(stderr, "worker_bench: %s\n", fetch.error().c_str());
    return 1;
  }
  double worker = 1e300;
  double durable = 1e300;
  for (int round = 0; round < 3; ++round) {
    durable = std::min(durable, time_durable(**fetch, server.port()));
    worker = std::min(worker, time_worker(*fetch, server.port()));
  }
  std::fprintf(stderr, "worker %.3fs, durable floor %.3fs\n", worker, durable);
  std::printf("worker_pass ratio=%.2f goal=1.5\n", worker / durable);
  return 0;
}
