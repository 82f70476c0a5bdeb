// The shell on a real display: a page of the embedded assets plays and seeks an <audio>
// element and loads an image from "http://trx.localhost/" addresses served by a handler of
// the test, and answers commands and events through the bridge.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;

std::vector<unsigned char> brotli(const std::string &text) {
  // `size` goes in as the room in the buffer and comes back as the length written, so the vector
  // is cut to it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t *>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Five seconds of a quiet tone, 8 kHz mono 16-bit.
std::vector<std::uint8_t> wav_tone() {
  // 8000 samples a second for 5 seconds is 40000 samples, at two bytes each 80000 bytes of data.
  const std::uint32_t rate = 8000, samples = rate * 5, data = samples * 2;
  std::vector<std::uint8_t> out;
  // WAV fields are little-endian; shifting bytes out gives that order on any host.
  const auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 36 more header bytes plus the data, here
  // 80036, for a body of 80044 bytes.
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The format chunk: 16 bytes long, PCM, one channel, the sample rate, 16000 bytes a second, 2
  // bytes a frame and 16 bits a sample.
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (std::uint32_t i = 0; i < samples; ++i)
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(800 * std::sin(i * 2 * M_PI * 440 / rate))));
  return out;
}

// A 1 × 1 PNG.
const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                       0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                       0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
                                       0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
                                       0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00,
                                       0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Answers a byte range of `body` the way a media server does.
shell::scheme_response ranged(const std::vector<std::uint8_t> &body, const std::string &type,
                              const std::vector<std::pair<std::string, std::string>> &headers) {
  std::string range;
  for (const auto &[name, value] : headers)
    if (strcasecmp(name.c_str(), "Range") == 0) range = value;
  shell::scheme_response out;
  // `end` is inclusive, as in the Range header, so `body` must not be empty. Without a Range
  // header the whole body goes out; the status is then left at its default.
  std::size_t start = 0, end = body.size() - 1;
  if (range.rfind("bytes=", 0) == 0) {
    start = std::stoul(range.substr(6));
    const auto dash = range.find('-');
    // An open range keeps the last byte as its end: `bytes=40000-` on the 80044-byte tone gives
    // `bytes 40000-80043/80044`. An end past the body is cut to the last byte.
    if (dash + 1 < range.size()) end = std::min<std::size_t>(end, std::stoul(range.substr(dash + 1)));
    out.status = 206;
    out.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) +
                                                  "/" + std::to_string(body.size()));
  }
  out.headers.emplace_back("Content-Type", type);
  out.headers.emplace_back("Accept-Ranges", "bytes");
  out.headers.emplace_back("Access-Control-Allow-Origin", "*");
  out.body.assign(body.begin() + static_cast<std::ptrdiff_t>(start),
                  body.begin() + static_cast<std::ptrdiff_t>(end) + 1);
  return out;
}

// The style element applies only if the shell puts a matching nonce in place of the placeholder,
// because the policy's style-src allows no inline styles otherwise. The driver reports the
// computed colour to prove it.
constexpr const char *page = R"(<!doctype html><html><head><meta charset="utf-8">
<style nonce="__STYLE_NONCE__">body { color: rgb(1, 2, 3); }</style></head><body>page</body></html>)";

// Drives the page: reports each finding with the `report` command; `done` ends the run.
constexpr const char *driver = R"js(
(async () => {
  const invoke = async (cmd, args) => {
    const r = JSON.parse(await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })));
    if ('ok' in r) return r.ok;
    throw r.err;
  };
  const report = (key, value) => invoke('report', { key, value });
  const wait = (target, event, test, ms) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timed out waiting for ' + event)), ms);
    const on = () => { if (!test || test()) { clearTimeout(timer); target.removeEventListener(event, on); resolve(); } };
    target.addEventListener(event, on);
  });
  try {
    await report('style', getComputedStyle(document.body).color);
    await invoke('plugin:event|listen', { event: 'ping' });
    const got = new Promise((resolve) => { window.__shell_event = (m) => resolve(m); });
    await invoke('plugin:event|emit', { event: 'ping', payload: { n: 1 } });
    await report('event', await got);

    const img = new Image();
    img.src = 'http://trx.localhost/image/cover-1';
    await wait(img, 'load', null, 10000);
    await report('image', img.naturalWidth);

    const audio = new Audio('http://trx.localhost/track/t1');
    audio.muted = true;
    audio.addEventListener("error", () => report("error", "media error " + (audio.error && audio.error.code) + " " + (audio.error && audio.error.message)));
    audio.play().catch((e) => report("error", "play: " + e));
    await wait(audio, 'timeupdate', () => audio.currentTime > 0.3, 15000);
    await report('played', audio.currentTime);
    audio.currentTime = 3;
    await wait(audio, 'seeked', null, 15000);
    await wait(audio, 'timeupdate', () => audio.currentTime > 3.1, 15000);
    await report('seeked', audio.currentTime);
  } catch (e) {
    await report('error', String(e));
  }
  await report('done', true);
})();
)js";

// A throw-away home for the engine's data, with an ALSA null device as the default output so
// the player has a clock to play against on a machine without sound hardware.
void use_throwaway_home(const test::temp_dir &home) {
  const std::string text = "pcm.!default { type null }\n";
  test::write_file(home / ".asoundrc", {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
  setenv("HOME", home.path().c_str(), 1);
  // These take precedence over HOME where set, so each is redirected as well to keep the engine
  // out of the user's real directories.
  for (const char *var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    setenv(var, (home.path() / var).c_str(), 1);
}

TEST(MediaRoute, AudioPlaysAndSeeksAndImagesLoadFromTrxAddresses) {
  const test::temp_dir home;
  use_throwaway_home(home);
  const auto packed = brotli(page);
  // The asset refers to the bytes in `packed`, which therefore have to live until the run is over.
  // The last field is the length of the unpacked page.
  const shell::embedded_asset assets[] = {{"/index.html", {packed.data(), packed.size()}, std::strlen(page)}};
  shell::context ctx;
  ctx.product_name = "test";
  ctx.version = "1.0.0";
  ctx.identifier = "org.example.shell-test";
  ctx.csp = {{"default-src", {"'self'"}},
             {"style-src", {"'self'"}},
             {"img-src", {"'self'", "http://trx.localhost"}},
             {"media-src", {"'self'", "http://trx.localhost"}}};
  ctx.windows.push_back(
      shell::window_config{.label = "main", .url = "index.html", .title = "test", .visible = true});
  // The page's listen and emit calls each need a grant for the window labelled main. The `report`
  // command has none and is answered by the invoke handler below.
  ctx.permissions.known = {"plugin:event|listen", "plugin:event|emit"};
  ctx.permissions.commands["plugin:event|listen"] = {shell::grant{.window = "main", .scope = std::nullopt}};
  ctx.permissions.commands["plugin:event|emit"] = {shell::grant{.window = "main", .scope = std::nullopt}};
  ctx.assets = assets;

  const auto tone = wav_tone();
  json findings = json::object();
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<bool> answered_off_main{true};

  shell::builder builder;
  builder.args({"test"})
      .async_scheme("trx",
                    [&](shell::app &, shell::scheme_request request, shell::scheme_responder reply) {
                      // Answers from a thread of its own, so the reply may come after the scheme
                      // callback has returned. The request and the responder are moved into the
                      // thread because the callback's own parameters end with it.
                      std::thread([&, request = std::move(request), reply = std::move(reply)] {
                        if (std::this_thread::get_id() == main_thread) answered_off_main = false;
                        if (request.path == "/track/t1") {
                          reply.respond(ranged(tone, "audio/wav", request.headers));
                        } else if (request.path == "/image/cover-1") {
                          reply.respond(ranged(png, "image/png", {}));
                        } else {
                          reply.respond(shell::scheme_response{.status = 404, .headers = {}, .body = {}});
                        }
                      }).detach();
                    })
      .invoke_handler([&](shell::app &a, shell::invocation &inv) {
        if (inv.command != "report") return false;
        // Findings are kept by key, so a later report under the same key replaces the earlier one.
        // The `done` report is answered before the exit and ends the run with code 0.
        findings[inv.args.at("key").get<std::string>()] = inv.args.at("value");
        inv.reply.resolve(nullptr);
        if (inv.args.at("key") == "done") a.exit(0);
        return true;
      })
      .page_script(driver);
  auto built = builder.build(std::move(ctx));
  ASSERT_TRUE(built.has_value()) << built.error();
  auto &app = **built;
  // Ends the run if the page never reports back.
  std::mutex mutex;
  std::condition_variable finished;
  bool over = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate makes a timeout the only way to exit code 2. The page's own timed waits add up
    // to at most 55 seconds (10 + 15 + 15 + 15), so a stuck step normally reports its error before
    // the 60 seconds here run out.
    if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return over; })) app.exit(2);
  });
  const int code = app.run();
  {
    // Set under the lock so the watchdog cannot check `over`, miss the change and then sleep
    // through the notification.
    const std::lock_guard lock(mutex);
    over = true;
  }
  finished.notify_one();
  // Joined before the locals it refers to go away; destroying a thread that is still joinable
  // would end the program.
  watchdog.join();
  EXPECT_EQ(code, 0) << "the page did not finish in time: " << findings.dump();

  // A failed step still ends in `done` and code 0, so the error key has to be checked apart from
  // the exit code.
  EXPECT_FALSE(findings.contains("error")) << findings.dump();
  EXPECT_EQ(findings.value("style", ""), "rgb(1, 2, 3)") << "the nonce'd style element was refused";
  EXPECT_EQ(findings["event"], (json{{"event", "ping"}, {"payload", {{"n", 1}}}}));
  // The defaults passed to value() fail the checks, so a step that was never reported is caught
  // too.
  EXPECT_EQ(findings.value("image", 0), 1);
  EXPECT_GT(findings.value("played", 0.0), 0.3);
  EXPECT_GT(findings.value("seeked", 0.0), 3.0);
  EXPECT_TRUE(answered_off_main);
}

}  // namespace
