/*
 * Tests the encrypted track container from its size formula and exact bytes to range reads,
 * damaged files, probing, resuming and the writer's limits, and then the buffered file writer by
 * itself. The fixture writes containers through start, feed and finish with a seeded random
 * source, so one seed and one plaintext give one file. Expected results come from the plaintext,
 * from OpenSSL used directly or from a reference file. Damage is placed at offsets worked out from
 * the header and chunk sizes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "offline/crypto/container.hpp"
#include "support.hpp"

namespace {

using namespace app::offline;
using bytes = std::vector<std::uint8_t>;
using Kind = ContainerError::Kind;

// A chunk holds 65536 plaintext bytes and takes 65552 in the file, with its 16-byte tag; the
// header takes 85. Chunk i starts at header + i * sealed, so chunk 2 is at 85 + 131104 = 131189.
constexpr std::uint64_t chunk = trx_chunk_size;
constexpr std::uint64_t sealed = trx_sealed_chunk_size;
constexpr std::uint64_t header = trx_header_size;

// The same seed gives the same key each time, so tests can count on seeds 7 and 8 being different
// keys in every run.
std::array<std::uint8_t, 32> key_from(std::uint64_t seed) {
  std::array<std::uint8_t, 32> key{};
  test::seeded_random(seed).fill(key);
  return key;
}

// Independent AES-256-GCM open, to pin the format without going through the container.
std::optional<bytes> gcm_open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                              std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed_bytes) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  // The last 16 bytes are the tag, so the input must be at least that long or the subtraction
  // wraps.
  const std::size_t n = sealed_bytes.size() - 16;
  bytes out(n);
  bytes tag(sealed_bytes.end() - 16, sealed_bytes.end());
  int len = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1;
  // A null output buffer marks the bytes as additional data, which GCM has to take in before any
  // ciphertext.
  if (ok && !aad.empty())
    ok = EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
  ok = ok && EVP_DecryptUpdate(ctx, out.data(), &len, sealed_bytes.data(), static_cast<int>(n)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1;
  // The tag is compared only here, which is why it is set just before. Bytes decrypted earlier are
  // unproven until this succeeds, so a failure returns none of them.
  ok = ok && EVP_DecryptFinal_ex(ctx, out.data() + len, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

class TrackContainer : public ::testing::Test {
protected:
  // Declared before path, which is built from it: members are initialised in order of declaration.
  test::temp_dir dir;
  std::array<std::uint8_t, 32> master = key_from(7);
  std::filesystem::path path = dir / "t.trx";

  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns one.
  TrackWriter start(const std::filesystem::path &p, std::uint64_t length, platform::random_source &random) {
    auto file = writable_file::create(p);
    EXPECT_TRUE(file.has_value());
    auto writer = create_track_writer(buffered_file_writer(std::move(*file)), master, length, random);
    EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().message());
    return std::move(*writer);
  }

  // Splits the input into pieces of at most `piece` bytes, which must not be zero. Empty input
  // makes no write call at all. A failed ASSERT leaves only this helper, not the calling test.
  static void feed(TrackWriter &writer, std::span<const std::uint8_t> plain, std::size_t piece) {
    for (std::size_t at = 0; at < plain.size(); at += piece) {
      auto r = write_track_bytes(writer, plain.subspan(at, std::min(piece, plain.size() - at)));
      ASSERT_TRUE(r.has_value()) << r.error().message;
    }
  }

  // Takes the writer by value because finishing uses it up. Sync and close are checked as well, so
  // the tests read back a file whose every step succeeded.
  static void finish(TrackWriter writer) {
    auto out = finish_track_writer(std::move(writer));
    ASSERT_TRUE(out.has_value()) << out.error().message;
    auto file = out->into_file();
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->sync().has_value());
    ASSERT_TRUE(file->close().has_value());
  }

  // A finished container of `plain`, fed in pieces of `piece` bytes.
  bytes write_track(const std::filesystem::path &p, std::span<const std::uint8_t> plain,
                    std::uint64_t seed = 1, std::size_t piece = 10000) {
    test::seeded_random random(seed);
    auto writer = start(p, plain.size(), random);
    feed(writer, plain, piece);
    finish(std::move(writer));
    return test::read_file(p);
  }

  // The default end relies on clipping at the track's length. An empty track has no byte 0 and
  // would answer RangeOutside.
  container_result<bytes> read_all(const std::filesystem::path &p, std::uint64_t first = 0,
                                   std::uint64_t last = std::numeric_limits<std::uint64_t>::max()) {
    auto reader = open_track_reader(p, master);
    if (!reader) return std::unexpected(reader.error());
    return read_track_range(*reader, first, last);
  }
};

// Returns nothing when the file opens, so a comparison with a kind fails in that case too.
std::optional<Kind> open_error(const std::filesystem::path &p, std::span<const std::uint8_t, 32> key) {
  auto reader = open_track_reader(p, key);
  if (reader) return std::nullopt;
  return reader.error().kind;
}

// Size formula and round trip

TEST_F(TrackContainer, FileSizeFollowsTheFormulaAndReadsBackWhole) {
  // The size is 85 + length + 16 for each started chunk. 65537 bytes start two chunks: 85 + 65537
  // + 32 = 65654. 5,000,000 bytes start 77: 85 + 5,000,000 + 1232 = 5,001,317. An empty track has
  // no chunk and is the header alone.
  struct {
    std::uint64_t length;
    std::uint64_t size;
  } const cases[] = {
      {0, 85}, {1, 102}, {65535, 65636}, {65536, 65637}, {65537, 65654}, {5'000'000, 5'001'317},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(trx_file_size(c.length), c.size);
    const bytes plain = test::pattern_bytes(c.length, c.length);
    const bytes file = write_track(path, plain);
    EXPECT_EQ(file.size(), c.size);
    auto reader = open_track_reader(path, master);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_EQ(reader->plaintext_length(), c.length);
    // Ranges include their last byte, so an empty track has no valid range and even 0 to 0 lies
    // outside.
    auto all = read_track_range(*reader, 0, c.length == 0 ? 0 : c.length - 1);
    if (c.length == 0) {
      ASSERT_FALSE(all.has_value());
      EXPECT_EQ(all.error().kind, Kind::RangeOutside);
      EXPECT_EQ(all.error().message(), "range outside the file");
    } else {
      ASSERT_TRUE(all.has_value()) << all.error().message();
      EXPECT_EQ(*all, plain);
    }
  }
}

TEST(TrxFileSize, StopsWhereTheChunkIndexWouldRepeat) {
  // The chunk index in the nonce has 32 bits, which allows 2^32 chunks or 2^48 plaintext bytes.
  // One byte more would need index 2^32, which wraps to 0 and would use the first chunk's nonce
  // again under the same key.
  constexpr std::uint64_t most = (std::uint64_t{1} << 32) * chunk;
  EXPECT_EQ(trx_file_size(most), header + most + 16 * (std::uint64_t{1} << 32));
  EXPECT_EQ(trx_file_size(most + 1), std::nullopt);
  // At the top of the type the sum of the formula would overflow, so the limit has to be checked
  // before it.
  EXPECT_EQ(trx_file_size(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

// The stored format, checked with OpenSSL directly: header fields, the draws in order,
// the key wrap over the first 25 bytes, and chunk i at 85 + i * 65552 under prefix || i.
TEST_F(TrackContainer, LaysOutTheFileByteForByte) {
  // Three chunks, the last of five bytes. The length is 131077 or 0x20005, which gives the
  // little-endian bytes 05 00 02 00 expected below.
  const std::uint64_t length = 2 * chunk + 5;
  const bytes plain = test::pattern_bytes(length, 3);
  const bytes file = write_track(path, plain, 42);

  // One fill from the same seed replays the container's draws: 32 bytes of file key, 8 of nonce
  // prefix and 12 of key-wrap nonce, 52 together.
  bytes draws(52);
  test::seeded_random(42).fill(draws);
  const std::span<const std::uint8_t> f(file);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TRX1");
  EXPECT_EQ(file[4], 1);
  EXPECT_EQ(bytes(f.begin() + 5, f.begin() + 9), (bytes{0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(bytes(f.begin() + 9, f.begin() + 17), (bytes{0x05, 0x00, 0x02, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(bytes(f.begin() + 17, f.begin() + 25), bytes(draws.begin() + 32, draws.begin() + 40));
  EXPECT_EQ(bytes(f.begin() + 25, f.begin() + 37), bytes(draws.begin() + 40, draws.begin() + 52));

  // The sealed key is 32 bytes plus a 16-byte tag. The first 25 bytes are authenticated with it,
  // which ties the declared length and the nonce prefix to the key.
  const auto file_key = gcm_open(master, f.subspan(25, 12), f.first(25), f.subspan(37, 48));
  ASSERT_TRUE(file_key.has_value());
  EXPECT_EQ(*file_key, bytes(draws.begin(), draws.begin() + 32));

  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    bytes nonce(f.begin() + 17, f.begin() + 25);
    // The index follows the 8-byte prefix in little-endian order, so chunk 2 ends its 12-byte
    // nonce in 02 00 00 00.
    for (int b = 0; b < 4; ++b) nonce.push_back(static_cast<std::uint8_t>(i >> (8 * b)));
    const std::size_t plain_size = i < 2 ? chunk : 5;
    const auto opened = gcm_open(*file_key, nonce, {}, f.subspan(header + i * sealed, plain_size + 16));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, bytes(plain.begin() + i * chunk, plain.begin() + i * chunk + plain_size));
  }
}

// Range reads

TEST_F(TrackContainer, ReadsAnyRangeAndClipsAtTheEnd) {
  const std::uint64_t length = 3 * chunk + 100;
  const bytes plain = test::pattern_bytes(length, 9);
  write_track(path, plain);
  auto reader = open_track_reader(path, master);
  ASSERT_TRUE(reader.has_value());

  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Both ends are inclusive in the request and in the expectation. The track has 196708 bytes, so
  // the 512 KiB request from 70000 to 594287 is clipped at 196707.
  struct {
    const char *name;
    std::uint64_t first, last;
    std::uint64_t want_first, want_last;
  } const cases[] = {
      {"first byte", 0, 0, 0, 0},
      {"inside one chunk", 10, 20, 10, 20},
      {"whole first chunk", 0, chunk - 1, 0, chunk - 1},
      {"across one border", chunk - 3, chunk + 2, chunk - 3, chunk + 2},
      {"across two borders", chunk - 1, 2 * chunk, chunk - 1, 2 * chunk},
      {"inside the short last chunk", 3 * chunk + 1, 3 * chunk + 50, 3 * chunk + 1, 3 * chunk + 50},
      {"last byte", length - 1, length - 1, length - 1, length - 1},
      {"last clipped", length - 10, length + 1000, length - 10, length - 1},
      {"everything, open-ended", 0, max, 0, length - 1},
      {"512 KiB from the middle", 70000, 70000 + 524287, 70000, length - 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_track_range(*reader, c.first, c.last);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // The + 1 turns the inclusive end into an iterator past the end.
    EXPECT_EQ(*got, bytes(plain.begin() + c.want_first, plain.begin() + c.want_last + 1));
  }

  // The length itself is the first offset that does not exist. A reversed range is refused and not
  // taken as an empty read.
  struct {
    const char *name;
    std::uint64_t first, last;
  } const outside[] = {{"first at the end", length, length},
                       {"first past the end", length + 5, max},
                       {"last before first", 10, 9}};
  for (const auto &c : outside) {
    SCOPED_TRACE(c.name);
    auto got = read_track_range(*reader, c.first, c.last);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, Kind::RangeOutside);
  }
}

// Damage

TEST_F(TrackContainer, EveryChangedHeaderByteIsCaught) {
  const bytes good = write_track(path, test::pattern_bytes(chunk + 7));
  const auto damaged = dir / "d.trx";
  // One flipped bit per round, always on a fresh copy. The first nine bytes are the magic (4), the
  // version (1) and the chunk size (4). Open and probe have to agree on the kind for every offset.
  for (std::size_t at = 0; at < header; ++at) {
    SCOPED_TRACE(at);
    bytes file = good;
    file[at] ^= 0x01;
    test::write_file(damaged, file);
    // Magic, version and chunk size are recognised first; the rest breaks the key seal:
    // length (9..16), nonce prefix (17..24), key-wrap nonce (25..36), sealed key (37..84).
    EXPECT_EQ(open_error(damaged, master), at < 9 ? Kind::NotTrx : Kind::Modified);
    auto probed = probe_track_file(damaged, master);
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(probed.error().kind, at < 9 ? Kind::NotTrx : Kind::Modified);
  }
}

TEST_F(TrackContainer, DamagedFilesNeverYieldBytes) {
  const bytes good = write_track(path, test::pattern_bytes(3 * chunk + 10));
  // Both chunks must be full ones, since exactly one sealed size is exchanged. The helpers take
  // the file by value, so `good` stays intact for the next case.
  auto swap_chunks = [](bytes f, std::size_t a, std::size_t b) {
    std::swap_ranges(f.begin() + header + a * sealed, f.begin() + header + (a + 1) * sealed,
                     f.begin() + header + b * sealed);
    return f;
  };
  auto flip = [](bytes f, std::size_t at) {
    f[at] ^= 0x80;
    return f;
  };
  auto cut = [](bytes f, std::size_t n) {
    f.resize(f.size() - n);
    return f;
  };
  auto append = [](bytes f) {
    f.push_back(0);
    return f;
  };
  // A wrong size shows on opening, because the header's length fixes the size of the file; changed
  // content shows only when its chunk is read. The cut of 26 bytes is the whole last chunk, 10
  // bytes and a tag. Swapped chunks still carry valid tags, but each is then opened with the nonce
  // of another index and fails.
  struct {
    const char *name;
    bytes file;
    std::optional<Kind> on_open;  // none: it opens, and the read fails
  } const cases[] = {
      {"empty file", {}, Kind::NotTrx},
      {"84-byte header", bytes(good.begin(), good.begin() + 84), Kind::NotTrx},
      {"header alone", bytes(good.begin(), good.begin() + header), Kind::Modified},
      {"one byte appended", append(good), Kind::Modified},
      {"one byte cut", cut(good, 1), Kind::Modified},
      {"last chunk cut off", cut(good, 26), Kind::Modified},
      {"chunks 0 and 1 swapped", swap_chunks(good, 0, 1), std::nullopt},
      {"chunks 1 and 2 swapped", swap_chunks(good, 1, 2), std::nullopt},
      {"ciphertext byte in chunk 1", flip(good, header + sealed + 100), std::nullopt},
      {"tag byte of chunk 1", flip(good, header + 2 * sealed - 1), std::nullopt},
      {"ciphertext byte in the short last chunk", flip(good, header + 3 * sealed), std::nullopt},
  };
  const auto damaged = dir / "d.trx";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(damaged, c.file);
    auto reader = open_track_reader(damaged, master);
    if (c.on_open) {
      ASSERT_FALSE(reader.has_value());
      EXPECT_EQ(reader.error().kind, *c.on_open);
      continue;
    }
    ASSERT_TRUE(reader.has_value());
    // A single bad chunk fails the whole range; the intact chunks before it are not handed out.
    auto whole = read_track_range(*reader, 0, reader->plaintext_length() - 1);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().kind, Kind::Modified);
    EXPECT_EQ(whole.error().message(), "file was modified or is incomplete");
  }

  // A range read opens only the chunks it covers: chunk 0 still reads with chunk 2 altered.
  test::write_file(damaged, flip(good, header + 2 * sealed + 5));
  auto reader = open_track_reader(damaged, master);
  ASSERT_TRUE(reader.has_value());
  // 2 * chunk - 1 is the last byte of chunk 1. The first range ends there and passes, while the
  // second goes one byte further into chunk 2 and fails.
  EXPECT_TRUE(read_track_range(*reader, 0, 2 * chunk - 1).has_value());
  EXPECT_FALSE(read_track_range(*reader, 2 * chunk - 1, 2 * chunk).has_value());
}

TEST_F(TrackContainer, ReportsTheErrorKindsWithTheirTexts) {
  write_track(path, test::pattern_bytes(100));
  // A wrong key cannot be told from damage: in both cases the seal on the file key does not open.
  const auto other_key = key_from(8);
  auto wrong = open_track_reader(path, other_key);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind, Kind::Modified);

  // 200 bytes are more than a header, so the content has to decide here and not the size.
  test::write_file(dir / "foreign.trx", test::pattern_bytes(200));
  auto foreign = open_track_reader(dir / "foreign.trx", master);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().kind, Kind::NotTrx);
  EXPECT_EQ(foreign.error().message(), "not an TRX1 file");

  // Opening and probing both have to pass on the system's error with its text; 2 is ENOENT.
  for (const auto &result : {open_track_reader(dir / "missing.trx", master).error(),
                             probe_track_file(dir / "missing.trx", master).error()}) {
    EXPECT_EQ(result.kind, Kind::Io);
    EXPECT_EQ(result.io.kind, platform::error_kind::not_found);
    EXPECT_EQ(result.message(), platform::os_error_text(result.io));
    EXPECT_NE(result.message().find("os error 2"), std::string::npos);
  }
}

// Probe

TEST_F(TrackContainer, ProbeCountsTheIntactFullChunksFromTheStart) {
  // Ten chunks, the last three bytes short of full. The other track is exactly one full chunk,
  // which is the last one as well.
  const bytes ten = write_track(path, test::pattern_bytes(10 * chunk - 3));
  const bytes single = write_track(dir / "s.trx", test::pattern_bytes(chunk));
  auto head = [](const bytes &f, std::size_t n) {
    return bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
  };
  auto flip = [](bytes f, std::size_t at) {
    f[at] ^= 1;
    return f;
  };
  // The last chunk is never counted, even when it is full and intact, so the finished single-chunk
  // track gives 0. Counting stops at the first chunk that fails: with the sixth altered the answer
  // is 5, although the chunks behind it are good.
  struct {
    const char *name;
    bytes file;
    std::uint64_t intact;
    std::uint64_t length = 10 * chunk - 3;
  } const cases[] = {
      {"finished ten-chunk track: all but the last", ten, 9},
      {"three intact, fourth cut short", head(ten, header + 3 * sealed + 1000), 3},
      {"three intact, nothing after", head(ten, header + 3 * sealed), 3},
      {"header alone", head(ten, header), 0},
      {"first chunk altered", flip(ten, header + 10), 0},
      {"sixth chunk altered", flip(ten, header + 5 * sealed + 10), 5},
      {"single-chunk track, finished", single, 0, chunk},
  };
  const auto part = dir / "t.trx.part";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(part, c.file);
    auto probe = probe_track_file(part, master);
    // Damaged or missing chunks are no error for a probe as long as the header holds, whereas the
    // reader refuses a file of the wrong size.
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    EXPECT_EQ(probe->intact_chunks, c.intact);
    EXPECT_EQ(probe->header.plaintext_length, c.length);
  }
}

// Interrupt and resume

// A download cut off after `stop` plaintext bytes, with `torn` bytes of the file's tail
// lost as well, then probed and continued, gives exactly the file written in one go.
TEST_F(TrackContainer, ResumedFileIsByteIdenticalToOneWrittenInOneGo) {
  const std::uint64_t length = 5 * chunk + 1234;
  const bytes plain = test::pattern_bytes(length, 5);
  // Written with seed 77, as are the interrupted files below. Another seed would give another file
  // key and nonce prefix, and no two files could be equal.
  const bytes reference = write_track(dir / "ref.trx", plain, 77);

  // Plaintext that has not filled a chunk is not sealed, so a stop one byte into the third chunk
  // leaves two. Cutting even a single byte of a tag costs its whole chunk. With every byte fed the
  // answer is still 5, because the sixth chunk is the last one.
  struct {
    const char *name;
    std::uint64_t stop;
    std::uint64_t torn;
    std::uint64_t intact;
  } const cases[] = {
      {"before any byte", 0, 0, 0},
      {"inside the first chunk", 1000, 0, 0},
      {"on a chunk border", 2 * chunk, 0, 2},
      {"inside the third chunk", 2 * chunk + 1, 0, 2},
      {"third chunk half on disk", 3 * chunk, sealed / 2, 2},
      {"tag of the third chunk cut", 3 * chunk, 1, 2},
      {"inside the short last chunk", 5 * chunk + 1000, 0, 5},
      {"every byte, not finished", length, 0, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto part = dir / "t.trx.part";
    test::seeded_random random(77);
    {
      auto writer = start(part, length, random);
      feed(writer, std::span(plain).first(c.stop), 7000);
    }  // dropped: what it holds is written out, and the file closed
    if (c.torn > 0) std::filesystem::resize_file(part, std::filesystem::file_size(part) - c.torn);

    auto probe = probe_track_file(part, master);
    ASSERT_TRUE(probe.has_value());
    ASSERT_EQ(probe->intact_chunks, c.intact);
    // No random source is passed: the key and nonces have to come from the probed header.
    auto writer = resume_track_writer(part, std::move(*probe));
    ASSERT_TRUE(writer.has_value()) << writer.error().message;
    // The torn tail has to be cut off before writing goes on. With half of the third chunk on disk
    // the file shrinks from 163965 to 131189 bytes.
    EXPECT_EQ(std::filesystem::file_size(part), header + c.intact * sealed);
    // Counts plaintext and not file bytes, so it is the offset from which the source has to be
    // read again.
    EXPECT_EQ(writer->bytes_written(), c.intact * chunk);
    // The piece size differs from the first run, since the file must not depend on how its input
    // was divided.
    feed(*writer, std::span(plain).subspan(c.intact * chunk), 9000);
    finish(std::move(*writer));
    // A plain comparison keeps a mismatch from printing both files in full.
    EXPECT_TRUE(test::read_file(part) == reference);
  }
}

TEST_F(TrackContainer, ResumeOfAMissingFileKeepsTheSystemError) {
  write_track(path, test::pattern_bytes(3 * chunk));
  auto probe = probe_track_file(path, master);
  ASSERT_TRUE(probe.has_value());
  // Removed between probe and resume. Resuming must report that and not start an empty file that
  // lacks the header.
  std::filesystem::remove(path);
  auto writer = resume_track_writer(path, std::move(*probe));
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error().kind, platform::error_kind::not_found);
}

// Writer limits

TEST_F(TrackContainer, RefusesBytesBeyondTheDeclaredLength) {
  const bytes plain = test::pattern_bytes(chunk + 10, 4);
  test::seeded_random random(1);
  auto writer = start(path, plain.size(), random);
  feed(writer, std::span(plain).first(chunk + 5), 4096);
  // Five bytes are still open, so six are one too many. The write is refused as a whole: the count
  // below has not moved by the five that would have fitted.
  const std::uint8_t six[6] = {};
  auto over = write_track_bytes(writer, six);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "more bytes than the declared length");
  EXPECT_EQ(over.error().kind, platform::error_kind::io);
  EXPECT_EQ(writer.bytes_written(), chunk + 5);

  // What it had taken stays; the right rest still makes a sound file.
  feed(writer, std::span(plain).subspan(chunk + 5), 5);
  // The track is now full, so even a single byte more is refused.
  EXPECT_FALSE(write_track_bytes(writer, std::span(six).first(1)).has_value());
  finish(std::move(writer));
  EXPECT_EQ(read_all(path), plain);
}

TEST_F(TrackContainer, FinishingShortFailsAndKeepsTheSealedChunks) {
  const bytes plain = test::pattern_bytes(2 * chunk + 10, 4);
  test::seeded_random random(1);
  auto writer = start(path, plain.size(), random);
  // One byte is held back: 131081 of the declared 131082.
  feed(writer, std::span(plain).first(plain.size() - 1), 50000);
  auto out = finish_track_writer(std::move(writer));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "expected 131082 bytes, got 131081");
  // The dropped writer wrote out both full chunks; the short one was not sealed.
  EXPECT_EQ(std::filesystem::file_size(path), header + 2 * sealed);
  // The file is shorter than its header's length demands, so a reader refuses it while a probe
  // still finds both full chunks to resume from.
  EXPECT_EQ(open_error(path, master), Kind::Modified);
  auto probe = probe_track_file(path, master);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->intact_chunks, 2);
}

TEST_F(TrackContainer, AFullDiskStaysRecognisableAndSpendsTheWriter) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The file opens refuse a device, so the descriptor is opened here.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  test::seeded_random random(1);
  // The header waits in the 8192-byte buffer; the first sealed chunk pushes it out.
  auto writer =
      create_track_writer(buffered_file_writer(writable_file::adopt(fd)), master, 2 * chunk, random);
  ASSERT_TRUE(writer.has_value());
  const bytes plain = test::pattern_bytes(2 * chunk);
  auto first = write_track_bytes(*writer, std::span(plain).first(chunk));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, platform::error_kind::disk_full);
  EXPECT_EQ(first.error().code, ENOSPC);
  // An error must not be forgotten: the next write and the finish still name the full disk, so a
  // caller that missed the first failure learns the cause later.
  auto again = write_track_bytes(*writer, std::span(plain).subspan(chunk));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, platform::error_kind::disk_full);
  auto finished = finish_track_writer(std::move(*writer));
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().kind, platform::error_kind::disk_full);
}

}  // namespace

namespace {

// The writer's alignment bookkeeping must never reorder, drop or repeat a byte, from any
// starting offset and with any mix of small and large writes.
TEST(BufferedFileWriter, WritesEveryByteInOrderFromAnyOffset) {
  test::temp_dir dir;
  const bytes data = test::pattern_bytes(200'000, 11);
  // The sizes lie just below, at and above the 8192-byte buffer, with tiny and empty writes
  // between large ones; 85 and 65552 are a container's header and sealed chunk. Together they are
  // 166608 bytes, within the 200,000 prepared.
  const std::size_t sizes[] = {0, 1, 85, 8191, 8192, 8193, 65552, 3, 20000, 7, 16384, 40000};
  // Covers an aligned start, one just behind a header, one a single byte before the buffer's
  // boundary and one in the middle of a block.
  for (const std::size_t start : {std::size_t{0}, std::size_t{85}, std::size_t{8191}, std::size_t{12345}}) {
    SCOPED_TRACE(start);
    const auto path = dir / "w.bin";
    // The filler stands for content already in the file, so a write that strays back over it is
    // noticed.
    test::write_file(path, bytes(start, 0xEE));
    auto file = writable_file::open_existing(path);
    ASSERT_TRUE(file.has_value());
    // The position has to be set before the file is handed over, as the test expects writing to go
    // on from there and not from the front.
    ASSERT_TRUE(file->seek_to_end().has_value());
    std::size_t at = 0;
    {
      buffered_file_writer out(std::move(*file));
      for (const std::size_t n : sizes) {
        ASSERT_TRUE(out.write(std::span(data).subspan(at, n)).has_value());
        at += n;
      }
    }  // dropped: the rest is written out
    // The untouched filler comes first, then exactly the `at` bytes that were written.
    bytes expected(start, 0xEE);
    expected.insert(expected.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_TRUE(test::read_file(path) == expected);
  }
}

}  // namespace
