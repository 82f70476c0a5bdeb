/*
 * Exercises the file side of a track download: a response body is streamed into an encrypted part
 * file, which is then measured for resuming or moved to its final name. Scripted responses drive
 * the writer directly, and a loopback HTTPS server covers the same path through the real client,
 * along with cover images. The fixture shares one temporary account folder, one key and one
 * adjustable free-space figure between the downloader and the checks. A part file has to be
 * written before it can be finished, and finishing takes it away.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "fakes/https_server.hpp"
#include "fakes/run_async.hpp"
#include "offline/crypto/container.hpp"
#include "offline/downloader/track_files.hpp"
#include "offline/downloader/until_cancelled.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace app::offline;

// The downloader, the hand-made writer and the reader must all be given this same key, or the
// plaintext could not be compared. The elements not listed are zero.
constexpr std::array<std::uint8_t, 32> key{1, 2, 3, 4, 5, 6, 7, 8};

// An answer whose body comes from a script: the pieces in order, then the end, or a
// wait that only a cancellation ends.
class scripted_response final : public DownloadResponse {
public:
  // The length is what the response claims and need not match the pieces, which lets a test
  // declare too much, too little or nothing.
  scripted_response(std::vector<std::vector<std::uint8_t>> pieces, std::optional<std::uint64_t> length,
                    bool stall_after = false)
      : m_pieces(std::move(pieces)), m_length(length), m_stall(stall_after) {}
  std::uint16_t status() const override { return 200; }
  std::optional<std::uint64_t> content_length() const override { return m_length; }
  const PartialRange &partial_range() const override { return m_range; }
  std::optional<std::string> validator() const override { return validator_text; }
  asio::awaitable<download_result<std::optional<std::vector<std::uint8_t>>>> next_chunk() override {
    if (m_next < m_pieces.size()) co_return m_pieces[m_next++];
    // The stall begins only after the last piece has been handed out, so the writer has already
    // received the whole script by then.
    if (m_stall) {
      if (on_stall) on_stall();
      // Far longer than the 10 s the stalling test gives run_async, so a cancellation that fails
      // to end this wait cannot pass unnoticed.
      co_await test::delay(60s);
      co_return std::unexpected(DownloadError::other("stalled"));
    }
    co_return std::nullopt;
  }
  std::optional<std::string> validator_text;
  std::function<void()> on_stall;  // called when the script runs dry and the body stalls

private:
  std::vector<std::vector<std::uint8_t>> m_pieces;
  std::optional<std::uint64_t> m_length;
  bool m_stall;
  std::size_t m_next = 0;
  PartialRange m_range = PartialRange::not_partial();
};

// Cuts the bytes into pieces of the given size, the last one possibly shorter: 300000 bytes by
// 7000 give 42 full pieces and one of 6000. Empty input gives no pieces. The size must not be
// zero, because the loop advances by it.
std::vector<std::vector<std::uint8_t>> split(const std::vector<std::uint8_t> &bytes, std::size_t piece) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + piece)));
  }
  return out;
}

class TrackFiles : public ::testing::Test {
public:
  TrackFiles() {
    std::filesystem::create_directories(dir / "tracks");
    std::filesystem::create_directories(dir / "images");
  }

  // The probe reads free_bytes each time it is called, so a test can change the figure between
  // writes on the same downloader. The options also point at the fixture's random source, so the
  // downloader must not outlive the fixture.
  std::shared_ptr<Downloader> make(std::shared_ptr<HttpFetch> fetch = {},
                                   std::uint64_t max_undeclared = 1 << 20) {
    return std::make_shared<Downloader>(DownloaderOptions{
        .account_folder = dir.path(),
        .fetcher = std::move(fetch),
        .sleeper = nullptr,
        .event_sink = {},
        .free_space_probe = [this](const std::filesystem::path &) { return free_bytes; },
        .index = nullptr,
        .master_key = key,
        .random = &random,
        .max_undeclared_body = max_undeclared,
        .max_cover_bytes = 4096,
    });
  }

  download_result<stream_end> write(Downloader &d, DownloadResponse &response) {
    return test::run_async(write_new_download(d, response, part(), master_key_view(key)));
  }

  std::filesystem::path part() const { return track_part_path(dir.path(), "t1"); }

  // The plaintext of a finished container.
  std::vector<std::uint8_t> open_all(const std::filesystem::path &path) {
    auto reader = open_track_reader(path, master_key_view(key));
    EXPECT_TRUE(reader.has_value());
    if (!reader) return {};
    // The range end is inclusive, so a length of zero would wrap around in the subtraction below.
    if (reader->plaintext_length() == 0) return {};
    auto bytes = read_track_range(*reader, 0, reader->plaintext_length() - 1);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  test::temp_dir dir;
  test::seeded_random random{7};
  // No value means that the free space is unknown, which does not stop a download.
  std::optional<std::uint64_t> free_bytes;
};

TEST_F(TrackFiles, PathsOfATrack) {
  EXPECT_EQ(track_file_path("/acc", "t-1"), std::filesystem::path("/acc/tracks/t-1.trx"));
  EXPECT_EQ(track_part_path("/acc", "t-1"), std::filesystem::path("/acc/tracks/t-1.trx.part"));
  EXPECT_EQ(track_validator_path("/acc", "t-1"), std::filesystem::path("/acc/tracks/t-1.trx.validator"));
}

TEST_F(TrackFiles, DiskFullIsRecognisedByThisSystemsCodes) {
  struct row {
    int code;
    DownloadError::Kind kind;
  } cases[] = {
      {ENOSPC, DownloadError::Kind::NoSpace},
      {EDQUOT, DownloadError::Kind::NoSpace},
      {ENOENT, DownloadError::Kind::Other},
      {39, DownloadError::Kind::Other},  // Windows' disk-full numbers mean other things here
      {112, DownloadError::Kind::Other},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    const auto e = download_error_from_io(platform::from_errno(c.code));
    EXPECT_EQ(e.kind, c.kind);
    // The same code wrapped in a container error must keep its kind, since a full disk can also
    // show up while the container is being written.
    const auto from_container = download_error_from_container(
        ContainerError{.kind = ContainerError::Kind::Io, .io = platform::from_errno(c.code)});
    EXPECT_EQ(from_container.kind, c.kind);
  }
  EXPECT_EQ(download_error_from_io(platform::from_errno(ENOENT)).message,
            platform::os_error_text(platform::from_errno(ENOENT)));
  EXPECT_EQ(download_error_from_container(ContainerError{.kind = ContainerError::Kind::NotTrx, .io = {}}),
            DownloadError::other("not an TRX1 file"));
}

TEST_F(TrackFiles, StreamsADeclaredBodyIntoASealedFlushedFile) {
  auto d = make();
  const auto source = test::pattern_bytes(300000);
  // Pieces of 7000 bytes do not line up with the 65536-byte chunks, so the writer has to join
  // pieces and split them across chunks: 300000 bytes make four full chunks and a last one of
  // 37856.
  scripted_response response(split(source, 7000), source.size());
  response.validator_text = "\"v7\"";
  auto r = write(*d, response);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, stream_end::done);
  EXPECT_EQ(open_all(part()), source);
  EXPECT_EQ(std::filesystem::file_size(part()), *trx_file_size(source.size()));
  // The validator is kept beside the part file, where a later resume can find it.
  EXPECT_EQ(resume_validator(*d, "t1"), "\"v7\"");

  ASSERT_TRUE(finish_track_file(*d, "t1", part()).has_value());
  EXPECT_EQ(open_all(track_file_path(dir.path(), "t1")), source);
  EXPECT_FALSE(std::filesystem::exists(part()));
  // Once the track is finished there is nothing left to resume, so the validator goes together
  // with the part file.
  EXPECT_FALSE(resume_validator(*d, "t1"));
}

TEST_F(TrackFiles, FreeSpaceRuleIsAppliedBeforeAnythingIsCreated) {
  auto d = make();
  const auto source = test::pattern_bytes(1000000);
  // The rule asks for the body plus five percent: 1000000 + 50000 = 1050000 bytes, so 1049999 is
  // refused and 1050000 is accepted.
  struct row {
    const char *name;
    std::optional<std::uint64_t> free;
    bool written;
  } cases[] = {
      {"one byte short", 1049999, false}, {"exactly enough", 1050000, true}, {"unknown", std::nullopt, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the file from the previous round would satisfy or spoil the existence check
    // below.
    std::filesystem::remove(part());
    free_bytes = c.free;
    scripted_response response(split(source, 65536), source.size());
    auto r = write(*d, response);
    EXPECT_EQ(r.has_value(), c.written);
    EXPECT_EQ(std::filesystem::exists(part()), c.written);
    if (!r) {
      EXPECT_EQ(r.error(), DownloadError::no_space());
    }
  }
}

TEST_F(TrackFiles, UndeclaredLengthIsReadIntoMemoryWithinALimit) {
  // The limit of 200000 lies between the two undeclared bodies used here, 150000 and 250000 bytes.
  auto d = make({}, 200000);
  const auto source = test::pattern_bytes(150000);
  scripted_response chunked(split(source, 10000), std::nullopt);
  free_bytes = 157499;  // one short of 150000 + 7500: the length is known before the test
  auto refused = write(*d, chunked);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), DownloadError::no_space());

  free_bytes.reset();
  scripted_response again(split(source, 10000), std::nullopt);
  ASSERT_TRUE(write(*d, again).has_value());
  EXPECT_EQ(open_all(part()), source);

  // The successful write above left a part file, which would hide whether the oversized body
  // creates one.
  std::filesystem::remove(part());
  scripted_response huge(split(test::pattern_bytes(250000), 10000), std::nullopt);
  auto too_large = write(*d, huge);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().kind, DownloadError::Kind::Other);
  EXPECT_FALSE(std::filesystem::exists(part()));

  // A declared length of zero and an undeclared body that turns out empty must end in the same
  // error, although they reach it with different knowledge of the length.
  for (auto length : {std::optional<std::uint64_t>{0}, std::optional<std::uint64_t>{}}) {
    scripted_response empty({}, length);
    auto r = write(*d, empty);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), DownloadError::other("empty file"));
    EXPECT_FALSE(std::filesystem::exists(part()));
  }
}

TEST_F(TrackFiles, BodyLongerOrShorterThanDeclaredFails) {
  auto d = make();
  // The pieces are 50000, 50000 and 1 byte. Against a declared 100000 the last single byte is the
  // excess; against 100002 the body ends one byte short.
  const auto source = test::pattern_bytes(100001);
  scripted_response longer(split(source, 50000), 100000);
  auto r1 = write(*d, longer);
  ASSERT_FALSE(r1.has_value());
  EXPECT_EQ(r1.error(), DownloadError::other("more bytes than the declared length"));

  scripted_response shorter(split(source, 50000), 100002);
  auto r2 = write(*d, shorter);
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error(), DownloadError::other("expected 100002 bytes, got 100001"));
}

TEST_F(TrackFiles, CancellationDuringTheBodyReturnsAtOnceAndKeepsSealedChunks) {
  auto d = make();
  // Three full chunks and 100 bytes arrive out of a declared ten chunks, so the file is unfinished
  // when the body stalls.
  const auto source = test::pattern_bytes(3 * 65536 + 100);
  scripted_response response(split(source, 65536), 10 * 65536, /*stall_after=*/true);
  // The cancellation comes while the body stalls after three full chunks.
  response.on_stall = [&] {
    // The flag is set before the notification, so a waiter that wakes and looks at it already
    // finds it true.
    d->interrupt = true;
    d->cancel_signal.notify_all();
  };
  // The objects come in as parameters because a coroutine frame keeps its parameters, while
  // captures would stay behind in the lambda object.
  auto run = [](TrackFiles &self, Downloader &dl,
                DownloadResponse &resp) -> asio::awaitable<download_result<stream_end>> {
    const auto path = self.part();
    co_return co_await write_new_download(dl, resp, path, master_key_view(key));
  };
  auto r = test::run_async(run(*this, *d, response), 10s);
  ASSERT_TRUE(r.has_value());
  // A cancellation is reported as a value and not as an error, so callers can tell a pause from a
  // failure.
  EXPECT_EQ(*r, stream_end::cancelled);
  // The trailing 100 bytes never filled a chunk and do not count: the offset is 3 * 65536 =
  // 196608.
  EXPECT_EQ(resume_offset(*d, "t1"), 3u * 65536);
}

TEST_F(TrackFiles, UntilCancelledDoesNotStartWhenAlreadyInterrupted) {
  auto d = make();
  d->interrupt = true;
  bool started = false;
  // An awaitable does not run its body until it is awaited, so the flag stays false only if
  // until_cancelled never awaits the operation.
  auto op = [](bool &flag) -> asio::awaitable<int> {
    flag = true;
    co_return 1;
  };
  EXPECT_EQ(test::run_async(until_cancelled(*d, op(started))), std::nullopt);
  EXPECT_FALSE(started);
  d->interrupt = false;
  EXPECT_EQ(test::run_async(until_cancelled(*d, op(started))), 1);
}

TEST_F(TrackFiles, ResumeOffsetCountsIntactFullChunks) {
  auto d = make();
  // With no part file the offset is zero, which means a download from the start.
  EXPECT_EQ(resume_offset(*d, "t1"), 0u);
  auto file = writable_file::create(part());
  ASSERT_TRUE(file.has_value());
  // The writer is told of ten chunks but gets little more than three, as when a download breaks
  // off.
  auto writer =
      create_track_writer(buffered_file_writer(std::move(*file)), master_key_view(key), 10 * 65536, random);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(write_track_bytes(*writer, test::pattern_bytes(3 * 65536 + 500)).has_value());
  { auto dropped = std::move(*writer); }
  // The writer is gone by now, so only what reached the disk is counted. The 500 bytes after the
  // third chunk are left out.
  EXPECT_EQ(resume_offset(*d, "t1"), 196608u);
}

TEST_F(TrackFiles, FinishReplacesAnExistingFile) {
  auto d = make();
  // Different second arguments give the old and the new file different contents, so the check
  // below shows which one survived.
  test::write_file(track_file_path(dir.path(), "t1"), test::pattern_bytes(10, 1));
  test::write_file(part(), test::pattern_bytes(20, 2));
  ASSERT_TRUE(finish_track_file(*d, "t1", part()).has_value());
  EXPECT_EQ(test::read_file(track_file_path(dir.path(), "t1")), test::pattern_bytes(20, 2));
  // The first call moved the part file away, so this one has nothing to move and must report an
  // error.
  auto missing = finish_track_file(*d, "t1", part());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, DownloadError::Kind::Other);
}

// ---- against the loopback server --------------------------------------------------

class TrackFilesOverHttps : public TrackFiles {
public:
  // Starts the server and builds a client that resolves the test host to it and accepts its
  // certificate. It has to run before make(fetch), because fetch is null until then.
  void serve(test::https_handler handler) {
    server = std::make_unique<test::https_server>(
        std::move(handler),
        test::https_server_options{.dns_names = {"media.alpha.test"}, .stall_handshake = false});
    auto built = build_download_client({.allowed_domains = {"alpha.test", "beta.test"},
                                        .connect_timeout = 15s,
                                        .read_timeout = 30s,
                                        .test_resolve = server->resolve_entries(),
                                        .test_ca_file = server->ca_file().string()});
    ASSERT_TRUE(built.has_value());
    fetch = *built;
  }
  // The host must match both the certificate name and an allowed domain, so addresses are built
  // here.
  std::string url(const std::string &path) const {
    return "https://media.alpha.test:" + std::to_string(server->port()) + path;
  }
  std::unique_ptr<test::https_server> server;
  std::shared_ptr<HttpFetch> fetch;
};

TEST_F(TrackFilesOverHttps, DownloadsATrackEndToEnd) {
  const auto source = test::pattern_bytes(700000);
  serve([&](const test::http_request &, test::https_connection &c) {
    c.write(test::http_answer(200, {{"ETag", "\"abc\""}}, std::string(source.begin(), source.end())));
  });
  auto d = make(fetch);
  auto run = [](TrackFilesOverHttps &self, Downloader &dl) -> asio::awaitable<download_result<stream_end>> {
    // The address and the path are locals of the coroutine so that they outlive the suspensions of
    // the calls that use them.
    const std::string address = self.url("/t1");
    const auto path = self.part();
    auto response = co_await dl.fetcher->get(address);
    if (!response) co_return std::unexpected(response.error());
    co_return co_await write_new_download(dl, **response, path, master_key_view(key));
  };
  auto r = test::run_async(run(*this, *d));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(open_all(part()), source);
  EXPECT_EQ(resume_validator(*d, "t1"), "\"abc\"");
}

TEST_F(TrackFilesOverHttps, CoversAreStoredWholeOrNotAtAll) {
  serve([&](const test::http_request &req, test::https_connection &c) {
    if (req.target == "/cover")
      c.write(test::http_answer(200, {{"Content-Type", "image/jpeg"}}, "JPEGDATA"));
    else if (req.target == "/empty")
      c.write(test::http_answer(200, {}, ""));
    else if (req.target == "/html")
      c.write(test::http_answer(200, {{"Content-Type", "text/html"}}, "<p>"));
    else if (req.target == "/big")
      c.write(test::http_answer(200, {}, std::string(5000, 'x')));
    else if (req.target == "/big-chunked") {
      std::string body;
      // Each chunk header is hexadecimal: 3e8 is 1000, so five chunks carry 5000 bytes. No length
      // is declared, so the limit of 4096 can only take effect while the body is being read.
      for (int i = 0; i < 5; ++i) body += "3e8\r\n" + std::string(1000, 'y') + "\r\n";
      c.write(test::http_answer(200, {{"Transfer-Encoding", "chunked"}}, body + "0\r\n\r\n"));
    } else
      c.write(test::http_answer(404, {}));
  });
  auto d = make(fetch);
  auto cover = [&](const std::string &name, const std::string &path) {
    return test::run_async(download_cover_image(*d, name, url(path)));
  };
  EXPECT_TRUE(cover("cover-p1", "/cover"));
  EXPECT_EQ(test::read_file(dir / "images" / "cover-p1"),
            (std::vector<std::uint8_t>{'J', 'P', 'E', 'G', 'D', 'A', 'T', 'A'}));
  // Refused in turn for an empty body, a content type that is no image, too many bytes with and
  // without chunked encoding, and a 404 status.
  for (const char *path : {"/empty", "/html", "/big", "/big-chunked", "/missing"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(cover("t9", path));
    EXPECT_FALSE(std::filesystem::exists(dir / "images" / "t9"));
  }
  // The address worked above, so the refusal can only come from the interrupt flag.
  d->interrupt = true;
  EXPECT_FALSE(cover("t8", "/cover"));
  // Counting the entries also catches temporary files left under other names: only cover-p1 may
  // remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "images"),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
