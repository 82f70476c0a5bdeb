// Container throughput against raw AES-256-GCM over the same 64 MiB, in the same run.
//
// Seal: the container writes the track from its plaintext fed in 16 KiB pieces (a
// typical HTTP body read). Open: it opens the file and reads it in ranges of 512 KiB,
// the most the media protocol asks for at once. The raw baseline moves the same bytes
// through files of the same size around one AES-256-GCM pass with a single nonce and
// tag, so the ratio shows what the container's chunking, per-chunk nonces and tags,
// buffering, header and range arithmetic cost rather than how fast this disk is.
//
// Both sides overwrite a file of the final size in place instead of truncating it: on
// this machine a fresh page costs about as much as encrypting it, which would swamp
// both sides alike and flatter the ratio. Each file was first written by its own side,
// so the page cache holds it the way that side lays it out.
//
// Prints `container_seal ratio=X goal=0.9` and `container_open ratio=Y goal=0.9`: the
// container's throughput divided by the raw one, from the best of 60 paired runs each.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "offline/crypto/container.hpp"
#include "platform/random.hpp"

namespace {

using namespace app::offline;

constexpr std::size_t track_size = std::size_t{64} << 20;
constexpr std::size_t piece_size = 16384;   // plaintext handed to the writer per call
constexpr std::size_t range_size = 524288;  // bytes per range read
constexpr std::size_t io_block = 65536;     // the raw baseline's read and write size

struct fixture {
  std::filesystem::path dir;
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> raw_block;  // the raw baseline's one block in flight
  std::array<std::uint8_t, 32> master{};
  std::array<std::uint8_t, 32> raw_key{};
  std::array<std::uint8_t, 12> raw_nonce{};

  fixture() : plain(track_size), raw_block(io_block) {
    std::string pattern = (std::filesystem::temp_directory_path() / "container-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    auto &random = platform::system_random();
    random.fill(plain);
    random.fill(master);
    random.fill(raw_key);
    random.fill(raw_nonce);
  }
  ~fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  [[nodiscard]] std::filesystem::path container_path() const { return dir / "track.trx"; }
  [[nodiscard]] std::filesystem::path raw_path() const { return dir / "raw.bin"; }
};

fixture &data() {
  static fixture f;
  return f;
}

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "container_bench: %s failed\n", what);
    std::abort();
  }
}

struct ctx_free {
  void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using ctx_ptr = std::unique_ptr<EVP_CIPHER_CTX, ctx_free>;

ctx_ptr raw_context(bool seal) {
  auto &f = data();
  ctx_ptr ctx(EVP_CIPHER_CTX_new());
  check(ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, f.raw_key.data(), f.raw_nonce.data(),
                                 seal ? 1 : 0) == 1,
        "raw init");
  return ctx;
}

void raw_update(EVP_CIPHER_CTX *ctx, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
  int len = 0;
  check(EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(n)) == 1, "raw update");
}

// An existing file of the final size, written over from its start.
writable_file overwrite(const std::filesystem::path &path) {
  auto file = writable_file::open_existing(path);
  check(file.has_value(), "open for writing");
  return std::move(*file);
}

// Raw AES-256-GCM done the efficient plain way: one context, one nonce and one tag for
// all 64 MiB, the file written or read in aligned blocks of 64 KiB through one reused
// buffer that stays in the cache between the system call and the cipher.
void raw_seal() {
  auto &f = data();
  auto file = overwrite(f.raw_path());
  auto ctx = raw_context(true);
  for (std::size_t at = 0; at < track_size; at += io_block) {
    raw_update(ctx.get(), f.plain.data() + at, f.raw_block.data(), io_block);
    check(file.write_all(f.raw_block).has_value(), "raw write");
  }
  std::array<std::uint8_t, 16> tag{};
  int len = 0;
  check(EVP_CipherFinal_ex(ctx.get(), tag.data(), &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1,
        "raw seal");
  check(file.write_all(tag).has_value() && file.close().has_value(), "raw write");
}

void raw_open() {
  auto &f = data();
  auto file = read_only_file::open(f.raw_path());
  check(file.has_value(), "raw open");
  auto ctx = raw_context(false);
  for (std::size_t at = 0; at < track_size; at += io_block) {
    auto got = file->read_at(at, f.raw_block);
    check(got.has_value() && *got == io_block, "raw read");
    raw_update(ctx.get(), f.raw_block.data(), f.raw_block.data(), io_block);
    benchmark::DoNotOptimize(f.raw_block.data());
  }
  std::array<std::uint8_t, 16> tag{};
  auto got = file->read_at(track_size, tag);
  int len = 0;
  check(got.has_value() && *got == tag.size() &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
            EVP_CipherFinal_ex(ctx.get(), f.raw_block.data(), &len) == 1,
        "raw tag");
}

void container_seal() {
  auto &f = data();
  auto writer = create_track_writer(buffered_file_writer(overwrite(f.container_path())), f.master, track_size,
                                    platform::system_random());
  check(writer.has_value(), "create_track_writer");
  for (std::size_t at = 0; at < track_size; at += piece_size) {
    check(write_track_bytes(*writer, {f.plain.data() + at, piece_size}).has_value(), "write_track_bytes");
  }
  auto out = finish_track_writer(std::move(*writer));
  check(out.has_value(), "finish_track_writer");
  auto file = out->into_file();
  check(file.has_value() && file->close().has_value(), "close");
}

void container_open() {
  auto &f = data();
  auto reader = open_track_reader(f.container_path(), f.master);
  check(reader.has_value(), "open_track_reader");
  for (std::uint64_t at = 0; at < track_size; at += range_size) {
    auto range = read_track_range(*reader, at, at + range_size - 1);
    check(range.has_value() && range->size() == range_size, "read_track_range");
    benchmark::DoNotOptimize(range->data());
  }
}

void prepare_files() {
  auto &f = data();
  for (const auto &path : {f.container_path(), f.raw_path()}) {
    auto file = writable_file::create(path);
    check(file.has_value() && file->close().has_value(), "create");
  }
  // The writer's first run gives the file its final size; later runs write over it.
  auto writer = create_track_writer(buffered_file_writer(overwrite(f.container_path())), f.master, track_size,
                                    platform::system_random());
  check(writer.has_value(), "create_track_writer");
  check(write_track_bytes(*writer, f.plain).has_value(), "write_track_bytes");
  check(finish_track_writer(std::move(*writer)).has_value(), "finish_track_writer");
  raw_seal();
  check(open_track_reader(f.container_path(), f.master).has_value(), "first container");
}

// Best time of each side, in seconds.
struct best_times {
  double raw = std::numeric_limits<double>::infinity();
  double container = std::numeric_limits<double>::infinity();
  [[nodiscard]] double ratio() const { return raw / container; }  // same bytes: time ratio = throughput ratio
};

double seconds(void (*run)()) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs both sides back to back, in alternating order, so that a busy
// spell of the machine (other builds share it) hits both alike; the best of each counts.
// The reported time is the container's.
template <void (*Raw)(), void (*Container)()>
void BM_pair(benchmark::State &state, best_times *best) {
  bool raw_first = true;
  for (auto _ : state) {
    double raw = 0, container = 0;
    if (raw_first) {
      raw = seconds(Raw);
      container = seconds(Container);
    } else {
      container = seconds(Container);
      raw = seconds(Raw);
    }
    raw_first = !raw_first;
    best->raw = std::min(best->raw, raw);
    best->container = std::min(best->container, container);
    state.SetIterationTime(container);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(track_size));
  state.counters["best_raw_ms"] = best->raw * 1e3;
  state.counters["best_container_ms"] = best->container * 1e3;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  prepare_files();
  best_times seal, open;
  benchmark::RegisterBenchmark("container_seal", BM_pair<raw_seal, container_seal>, &seal)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(60);
  benchmark::RegisterBenchmark("container_open", BM_pair<raw_open, container_open>, &open)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(60);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("container_seal ratio=%.3f goal=0.9\n", seal.ratio());
  std::printf("container_open ratio=%.3f goal=0.9\n", open.ratio());
  return 0;
}
