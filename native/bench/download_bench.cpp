// Downloads a 64 MiB file from a loopback HTTPS server into the track container and, in
// the same run, has the curl command write the same file to disk; prints curl's time
// divided by ours (best of several runs each, interleaved).
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fakes/https_server.hpp"
#include "offline/downloader/track_files.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using seconds_f = std::chrono::duration<double>;

// The same count is sent as Content-Length, must be the size of curl's output, and is what
// `trx_file_size` turns into the expected container size.
constexpr std::size_t file_size = 64u << 20;

// Each call has its own `io_context`, so the time runs from queuing the coroutine until the
// context has no work left: request, response, and writing the container.
double time_ours(app::offline::Downloader &d, const std::string &address, const std::filesystem::path &part) {
  asio::io_context io;
  // Stays false on each way out but a complete stream: no response, a write error, another stream
  // end, or an exception, which the empty completion handler drops. One test after the run covers
  // them all.
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto response = co_await d.fetcher->get(address);
        if (!response) co_return;
        const auto key = app::offline::downloader_key(d);
        auto written = co_await app::offline::write_new_download(d, **response, part,
                                                                 app::offline::master_key_view(key));
        ok = written.has_value() && *written == app::offline::stream_end::done;
      },
      [](std::exception_ptr) {});
  // The coroutine refers to this function's locals, so they have to stay alive until `run`
  // returns.
  io.run();
  const seconds_f spent = std::chrono::steady_clock::now() - start;
  // The part file holds the container form, so its size is compared with the converted size, not
  // with 64 MiB. A failed round ends the program, since its short time could otherwise win the
  // minimum.
  if (!ok || std::filesystem::file_size(part) != *app::offline::trx_file_size(file_size)) {
    std::fprintf(stderr, "download_bench: our download failed\n");
    std::exit(1);
  }
  return spent.count();
}

// The time covers starting the process as well as the transfer, because the clock starts before
// `fork` and stops after `waitpid`.
double time_curl(const test::https_server &server, const std::string &address,
                 const std::filesystem::path &out) {
  // These strings are built before the fork, so the child has nothing to allocate and goes
  // straight to `execlp`.
  const std::string resolve = server.resolve_entries().front();
  const std::string ca = server.ca_file().string();
  const std::string target = out.string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // `-f` turns an HTTP error status into a failing exit code, and `--resolve` leads the test
    // host name to the loopback server without DNS.
    execlp("curl", "curl", "-s", "-f", "--cacert", ca.c_str(), "--resolve", resolve.c_str(), "-o",
           target.c_str(), address.c_str(), static_cast<char *>(nullptr));
    // Reached only if curl could not be started. `_exit` skips the exit handlers and stdio buffers
    // copied from the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const seconds_f spent = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::filesystem::file_size(out) != file_size) {
    std::fprintf(stderr, "download_bench: curl failed\n");
    std::exit(1);
  }
  return spent.count();
}

}  // namespace

int main() {
  const auto bytes = test::pattern_bytes(file_size);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(file_size) +
      "\r\n\r\n";
  // The handler refers to `bytes` and `head`, so both are declared before the server and outlive
  // it.
  test::https_server server(
      [&](const test::http_request &, test::https_connection &c) {
        if (!c.write(head)) return;
        c.write(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
      },
      {.dns_names = {"media.alpha.test"}, .stall_handshake = false});
  const std::string address = "https://media.alpha.test:" + std::to_string(server.port()) + "/track";

  test::temp_dir dir;
  std::filesystem::create_directories(dir / "tracks");
  auto fetch = app::offline::build_download_client({.allowed_domains = {"alpha.test"},
                                                    .connect_timeout = 15s,
                                                    .read_timeout = 30s,
                                                    .test_resolve = server.resolve_entries(),
                                                    .test_ca_file = server.ca_file().string()});
  if (!fetch) {
    std::fprintf(stderr, "download_bench: %s\n", fetch.error().c_str());
    return 1;
  }
  std::array<std::uint8_t, 32> key{};
  platform::system_random().fill(key);
  app::offline::Downloader d({.account_folder = dir.path(),
                              .fetcher = *fetch,
                              .sleeper = nullptr,
                              .event_sink = {},
                              .free_space_probe = {},
                              .index = nullptr,
                              .master_key = key,
                              .random = nullptr});

  // Larger than any real time, so the first round replaces it.
  double ours = 1e300;
  double theirs = 1e300;
  // Both outputs are removed at the end of a round, so each download writes a new file rather than
  // over an old one.
  for (int round = 0; round < 6; ++round) {
    theirs = std::min(theirs, time_curl(server, address, dir / "curl.out"));
    ours = std::min(ours, time_ours(d, address, app::offline::track_part_path(dir.path(), "bench")));
    std::filesystem::remove(dir / "curl.out");
    std::filesystem::remove(app::offline::track_part_path(dir.path(), "bench"));
  }
  // Above 1 means ours is faster: 0.30 s for curl and 0.25 s for ours print 1.20.
  std::printf("download ratio=%.2f goal=1.0\n", theirs / ours);
  return 0;
}
