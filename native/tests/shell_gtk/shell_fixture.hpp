// What the shell's display tests share: pages packed the way the build packs them, a
// throw-away home for the engine's data, and a run of the event loop with a deadline.
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "support.hpp"

namespace shell_test {

// Files of a test page set, packed like the embedded assets; keeps the bytes alive.
class page_set {
public:
  page_set(std::initializer_list<std::pair<std::string, std::string>> files) {
    m_packed.reserve(files.size());
    for (const auto &[key, text] : files) {
      std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
      std::vector<unsigned char> out(size);
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t *>(text.data()), &size, out.data());
      out.resize(size);
      m_keys.push_back(key);
      m_packed.push_back(std::move(out));
      m_sizes.push_back(text.size());
    }
    for (std::size_t i = 0; i < m_packed.size(); ++i)
      m_assets.push_back({m_keys[i], {m_packed[i].data(), m_packed[i].size()}, m_sizes[i]});
  }
  [[nodiscard]] std::span<const shell::embedded_asset> assets() const { return m_assets; }

private:
  std::vector<std::string> m_keys;
  std::vector<std::vector<unsigned char>> m_packed;
  std::vector<std::size_t> m_sizes;
  std::vector<shell::embedded_asset> m_assets;
};

// Points the engine's folders at `home`.
inline void use_home(const test::temp_dir &home) {
  setenv("HOME", home.path().c_str(), 1);
  for (const char *var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
    setenv(var, (home.path() / var).c_str(), 1);
}

// Runs the event loop until the app exits or `limit` passes (then it answers 2).
inline int run_with_deadline(shell::app &app, std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::mutex mutex;
  std::condition_variable finished;
  bool over = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, limit, [&] { return over; })) app.exit(2);
  });
  const int code = app.run();
  {
    const std::lock_guard lock(mutex);
    over = true;
  }
  finished.notify_one();
  watchdog.join();
  return code;
}

// The page side of the bridge as every test driver writes it.
inline constexpr const char *invoke_js = R"js(
const invoke = async (cmd, args) => {
  const r = JSON.parse(await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })));
  if ('ok' in r) return r.ok;
  throw r.err;
};
const attempt = async (cmd, args) => { try { return { ok: await invoke(cmd, args) }; } catch (e) { return { err: e }; } };
)js";

}  // namespace shell_test
