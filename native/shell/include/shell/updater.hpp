#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/installer.hpp"
#include "shell/minisign.hpp"

// The updater plugin: `plugin:updater|check`, `download`, `download_and_install` and
// `install`.
//
// Its settings are the context's `plugins` → `updater`: `endpoints` (manifest addresses,
// tried in order), `pubkey` (the base64 of a minisign public-key file) and `windows` →
// `installMode`. A manifest is JSON:
//   {"version": "1.2.0", "notes": "…", "pub_date": "2026-01-01T00:00:00Z",
//    "platforms": {"<target>": {"url": "https://…", "signature": "<base64 of the .minisig file>"}}}
// where <target> names a machine kind; this machine's updater reads "linux-" followed by
// the architecture the kernel reports ("linux-x86_64"). Only a version newer than the
// running one is offered. Every address, and every redirect hop, must be https.
namespace shell {

class builder;

// ---- transport ---------------------------------------------------------------------------

struct update_request {
  std::string url;
  std::chrono::milliseconds total_timeout{0};  // 0: no limit beyond the stall time-out
};

struct update_http_head {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string location;  // of a redirect, as sent
};

// One HTTPS GET as the updater needs it: no redirect followed, the body handed over as it
// arrives. Tests point it at a loopback server.
class update_transport {
public:
  class receiver {
  public:
    virtual ~receiver() = default;
    // The answer's head, once; false ends the transfer.
    virtual bool head(const update_http_head &head) = 0;
    // The next piece of the body; false ends the transfer.
    virtual bool body(std::string_view bytes) = 0;
  };
  virtual ~update_transport() = default;
  // Blocking; call it from a worker thread. `cancelled` is polled while the transfer runs.
  // Answers the head, or a text for the log (network failure, time-out, ended early).
  [[nodiscard]] virtual std::expected<update_http_head, std::string> get(
      const update_request &request, receiver &into, const std::function<bool()> &cancelled) = 0;
};

struct update_transport_options {
  std::string proxy;                 // every request goes through it; empty: the system's default
  std::string ca_file;               // trusted roots in place of the system's; empty: the system's
  std::vector<std::string> resolve;  // tests: fixed "host:port:address" resolutions
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds stall_timeout{30000};  // no byte for this long ends a transfer
};

// libcurl, https only, no decompression. Any thread; transfers do not share state.
[[nodiscard]] std::shared_ptr<update_transport> make_curl_transport(update_transport_options options);

// ---- settings and manifest ---------------------------------------------------------------

struct updater_settings {
  std::vector<std::string> endpoints;
  minisign::public_key pubkey;
  platform::install_mode install_mode = platform::install_mode::passive;
};

// Reads the context's `plugins` object. A text says what is missing or malformed.
[[nodiscard]] std::expected<updater_settings, std::string> read_updater_settings(
    const nlohmann::json &plugins);

// The manifest entry this machine reads: "linux-" and the kernel's machine name.
[[nodiscard]] std::string default_update_target();

// Semantic-version order (a leading "v" is allowed); none when either does not parse.
[[nodiscard]] std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct update_offer {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the manifest's pub_date
  std::optional<std::string> body;  // its notes
  nlohmann::json raw = nlohmann::json::object();
  std::string url;        // the package for this machine
  std::string signature;  // the text of its .minisig file
};

// What a manifest offers `target` over `current_version`: none when its version is not
// newer. A text for a malformed manifest, one without an entry for `target`, or an entry
// without an https address or a signature. Pure.
[[nodiscard]] std::expected<std::optional<update_offer>, std::string> read_manifest(
    std::string_view text, std::string_view target, std::string_view current_version);

// ---- checking and downloading --------------------------------------------------------------

struct updater_limits {
  std::uint64_t manifest_bytes = 256 * 1024;
  std::uint64_t package_bytes = 512ULL << 20;
  unsigned redirects = 5;
  std::chrono::milliseconds manifest_timeout{30000};
};

struct download_progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
};

// Check and download without the app: blocking, from worker threads; `cancelled` is polled.
class update_client {
public:
  update_client(updater_settings settings, std::string current_version, std::string target,
                std::shared_ptr<update_transport> transport, updater_limits limits = {});
  // The offer of the first endpoint that answers; none when it offers nothing newer (or
  // answers 204). A text when every endpoint fails.
  [[nodiscard]] std::expected<std::optional<update_offer>, std::string> check(
      const std::function<bool()> &cancelled) const;
  // Downloads the package into `file` (created, owner-only) and verifies its signature
  // against the configured key. On any failure `file` is removed and the text says why.
  [[nodiscard]] std::expected<void, std::string> download(const update_offer &offer,
                                                          const std::filesystem::path &file,
                                                          const download_progress &progress,
                                                          const std::function<bool()> &cancelled) const;
  [[nodiscard]] const updater_settings &settings() const { return m_settings; }

private:
  updater_settings m_settings;
  std::string m_current;
  std::string m_target;
  std::shared_ptr<update_transport> m_transport;
  updater_limits m_limits;
};

// ---- the plugin ------------------------------------------------------------------------------

struct updater_options {
  std::string proxy;    // as update_transport_options
  std::string ca_file;  // as update_transport_options
  // Where downloaded packages wait for their install: a folder of the updater's own.
  std::filesystem::path download_dir;
  std::shared_ptr<platform::installer> installer;
  std::string target = default_update_target();
  // Tests: a transport in place of libcurl with `proxy` and `ca_file`.
  std::shared_ptr<update_transport> transport;
  updater_limits limits{};
};

// The commands' worker threads. `stop` (or the destructor) cancels what runs and waits for
// it; call it after the app's event loop has ended and before the app is destroyed.
class updater_plugin {
public:
  struct impl;
  explicit updater_plugin(std::shared_ptr<impl> p) : m_impl(std::move(p)) {}
  ~updater_plugin();
  updater_plugin(const updater_plugin &) = delete;
  updater_plugin &operator=(const updater_plugin &) = delete;
  void stop();

private:
  std::shared_ptr<impl> m_impl;
};

// Registers the four commands. What the page sees:
// - check {} → null, or {rid, currentVersion, version, date, body, rawJson}; `rid` names the
//   offered update in later calls and is released with `plugin:resources|close` {rid}.
// - download {rid, channel} → null once the package is downloaded and its signature
//   verified. Meanwhile the calling window receives "updater://download" events
//   {channel, event: "Started", data: {contentLength}} (null when unknown), then
//   {channel, event: "Progress", data: {chunkLength}} and {channel, event: "Finished"}.
// - install {rid} → null once a verified package is installed; `plugin:process|restart`
//   then starts the installed version.
// - download_and_install {rid, channel}: both.
// Failures reject with one text. Main thread.
std::shared_ptr<updater_plugin> register_updater(builder &b, updater_options options);

}  // namespace shell
