// The updater's checking and downloading: settings, the manifest, version order, the
// redirect walk (every hop https) and the package's download and signature check.
#include "shell/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/ascii.hpp"

namespace shell {

namespace {

using nlohmann::json;
using clock_type = std::chrono::steady_clock;

// A manifest is a small flat document; deeper nesting is refused while parsing, before
// any recursive walk over it (the page's reply writer is one) could overflow the stack.
constexpr int max_manifest_depth = 16;
// Progress events are merged to at most one per this many bytes or this long.
constexpr std::uint64_t progress_bytes = 64 * 1024;
constexpr auto progress_interval = std::chrono::milliseconds(100);

// ---- versions ----------------------------------------------------------------------------

struct semver {
  // A version without its leading 'v' and build part. An empty `pre` means a release, which
  // compare places after its pre-releases.
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Accepts plain decimal digits without leading zeros: "0" and "10" pass, "01" fails. A number
// beyond 64 bits is refused too, instead of wrapping to a small version.
std::optional<std::uint64_t> number_part(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Keeps empty fields: "1..2" gives "1", "" and "2", and an empty text gives one empty field. The
// callers depend on this to refuse stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// Reads major.minor.patch with optional pre-release and build parts. "v1.2.3-rc.1+build-5" loses
// its 'v', then "build-5" is checked and dropped, "rc.1" is split off as the pre-release, and 1, 2
// and 3 remain.
std::optional<semver> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The build part must go first, since it may contain a '-' that would otherwise be taken for the
  // start of the pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Only the first dash separates, so "1.0.0-a-b" has the single pre-release identifier "a-b".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    // Without this, "1.0.0-" would end up with an empty `pre` and pass for a release.
    if (pre.empty()) return std::nullopt;
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  semver v;
  const auto major = number_part(core[0]), minor = number_part(core[1]), patch = number_part(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (!pre.empty()) {
    for (const auto part : split(pre, '.')) {
      // An identifier of digits only follows the rule for numbers, so "01" is refused while "0a"
      // is allowed.
      if (!identifier_chars(part) || (all_digits(part) && !number_part(part))) return std::nullopt;
      v.pre.emplace_back(part);
    }
  }
  return v;
}

// Orders two pre-release identifiers, returning -1, 0 or 1. Numbers are compared as text without
// conversion: since parse_semver refuses leading zeros, the shorter one is smaller, so "9" comes
// before "10", and at equal length the text order is the numeric order.
int compare_identifier(const std::string &a, const std::string &b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The first difference decides: the three numbers, then release against pre-release, then the
// identifiers from left to right. 1.10.0 is above 1.9.0, and 1.0.0-rc is below 1.0.0. Versions
// that differ only in their build part are equal, because that part isn't kept.
int compare(const semver &a, const semver &b) {
  for (const auto &[x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;  // a release follows its pre-releases
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i)
    if (const int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // With all shared identifiers equal the longer list is newer: 1.0.0-rc comes before 1.0.0-rc.1.
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

// ---- addresses ------------------------------------------------------------------------------

struct url_deleter {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
using url_handle = std::unique_ptr<CURLU, url_deleter>;

// Copies one part of the address and frees libcurl's own string. An absent part and a failed read
// both give an empty text, which checked_https refuses for scheme and host.
std::string url_part(CURLU *url, CURLUPart part) {
  char *text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// The address as libcurl will fetch it, when it is https with a host and no user
// information; the text returned is what was checked.
std::expected<std::string, std::string> checked_https(const url_handle &url, std::string_view shown) {
  if (platform::ascii::lower_ascii(url_part(url.get(), CURLUPART_SCHEME)) != "https")
    return std::unexpected(fmt::format("refused address {}: only https is allowed", shown));
  if (url_part(url.get(), CURLUPART_HOST).empty())
    return std::unexpected(fmt::format("refused address {}: it names no host", shown));
  if (!url_part(url.get(), CURLUPART_USER).empty() || !url_part(url.get(), CURLUPART_PASSWORD).empty())
    return std::unexpected(fmt::format("refused address {}: it carries user information", shown));
  return url_part(url.get(), CURLUPART_URL);
}

std::expected<std::string, std::string> checked_https(std::string_view address) {
  url_handle url(curl_url());
  const std::string text(address);
  // With no flags set libcurl doesn't guess a scheme, so an address without one fails here.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::unexpected(fmt::format("refused address {}: it does not parse", address));
  return checked_https(url, address);
}

// `location` read against `base` (both as sent), then checked like the first address.
std::expected<std::string, std::string> redirect_target(const std::string &base,
                                                        const std::string &location) {
  // Setting the URL a second time on the same handle makes libcurl resolve it against the first. A
  // location that is only a path keeps the scheme and host of `base`, while a full address
  // replaces them and is refused if it leaves https.
  url_handle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
    return std::unexpected(fmt::format("refused redirect to {}: it does not parse", location));
  return checked_https(url, location);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Ends a redirect's transfer at its head and passes every other answer on.
class redirect_filter final : public update_transport::receiver {
public:
  explicit redirect_filter(receiver &inner) : m_inner(inner) {}
  bool head(const update_http_head &head) override {
    // A redirect status without a location is passed on like any other answer, and the receivers
    // below stop at it because it isn't 200.
    if (is_redirect(head.status) && !head.location.empty()) {
      m_redirect = head.location;
      return false;
    }
    // The inner receiver sees no head of a followed redirect, so its `status` stays 0 until a
    // final answer arrives. check and download depend on that.
    return m_inner.head(head);
  }
  bool body(std::string_view bytes) override { return m_inner.body(bytes); }
  [[nodiscard]] const std::optional<std::string> &redirect() const { return m_redirect; }

private:
  receiver &m_inner;
  std::optional<std::string> m_redirect;
};

// The manifest's text, refused past its size limit.
class text_receiver final : public update_transport::receiver {
public:
  explicit text_receiver(std::uint64_t limit) : m_limit(limit) {}
  bool head(const update_http_head &head) override {
    // Recorded before the transfer is stopped, so the caller can name the server's answer instead
    // of a general transfer error.
    status = head.status;
    if (status != 200) return false;
    // Refuses early when the server announces too much. The count in `body` still matters, because
    // the length may be missing or wrong.
    if (head.content_length && *head.content_length > m_limit) return too_large();
    return true;
  }
  bool body(std::string_view bytes) override {
    if (text.size() + bytes.size() > m_limit) return too_large();
    text.append(bytes);
    return true;
  }
  long status = 0;
  std::string text;
  std::optional<std::string> error;

private:
  bool too_large() {
    error = fmt::format("the manifest is larger than {} bytes", m_limit);
    return false;
  }
  std::uint64_t m_limit;
};

// The package into an open file, with merged progress reports.
class file_receiver final : public update_transport::receiver {
public:
  // Keeps a reference to `progress`, which must outlive the receiver, and doesn't take over the
  // descriptor; download closes it.
  file_receiver(int fd, std::uint64_t limit, const download_progress &progress)
      : m_fd(fd), m_limit(limit), m_progress(progress) {}
  bool head(const update_http_head &head) override {
    status = head.status;
    length = head.content_length;
    if (status != 200) return false;
    if (length && *length > m_limit) return too_large();
    // Reported only for an accepted 200 answer, and with no value when the server gave no length.
    if (m_progress.started) m_progress.started(length);
    m_last = clock_type::now();
    return true;
  }
  bool body(std::string_view bytes) override {
    // Tested before writing, so the file never grows past the limit.
    if (written + bytes.size() > m_limit) return too_large();
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take only part of the bytes, so the loop goes on from where it stopped.
      const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = fmt::format("cannot write the package: {}", std::strerror(errno));
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    written += bytes.size();
    m_pending += bytes.size();
    // Four quick pieces of 16 KiB give one report of 65536 bytes with the fourth. The time is
    // looked at only when bytes arrive, so a remainder can stay pending until download calls
    // flush.
    if (m_pending >= progress_bytes || clock_type::now() - m_last >= progress_interval) flush();
    return true;
  }
  void flush() {
    if (m_pending > 0 && m_progress.chunk) m_progress.chunk(m_pending);
    m_pending = 0;
    m_last = clock_type::now();
  }
  long status = 0;
  std::optional<std::uint64_t> length;
  std::uint64_t written = 0;
  std::optional<std::string> error;

private:
  bool too_large() {
    error = fmt::format("the package is larger than {} bytes", m_limit);
    return false;
  }
  int m_fd;
  std::uint64_t m_limit;
  const download_progress &m_progress;
  std::uint64_t m_pending = 0;
  clock_type::time_point m_last;
};

// An absent or null entry gives no value and leaves `problem` alone, while another type fills it.
// As success never clears `problem`, the caller can read several entries and test it once
// afterwards.
std::optional<std::string> optional_text(const json &manifest, const char *key, std::string &problem) {
  const auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    problem = fmt::format("`{}` is not a text", key);
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

// ---- settings and manifest ------------------------------------------------------------------

std::expected<updater_settings, std::string> read_updater_settings(const json &plugins) {
  // `plugins` is the object of all plugin settings, of which only "updater" is read. The first
  // missing or wrong entry ends the reading with an error, so a result always has at least one
  // endpoint and a parsed key.
  const auto section = plugins.find("updater");
  if (section == plugins.end() || !section->is_object())
    return std::unexpected(std::string("the updater has no settings"));
  updater_settings out;
  const auto endpoints = section->find("endpoints");
  if (endpoints == section->end() || !endpoints->is_array() || endpoints->empty())
    return std::unexpected(std::string("the updater's settings name no endpoint"));
  for (const auto &e : *endpoints) {
    if (!e.is_string()) return std::unexpected(std::string("an updater endpoint is not a text"));
    out.endpoints.push_back(e.get<std::string>());
  }
  const auto pubkey = section->find("pubkey");
  if (pubkey == section->end() || !pubkey->is_string())
    return std::unexpected(std::string("the updater's settings hold no public key"));
  // The setting holds the whole key file as base64, so it is decoded twice: the file here, and its
  // key line inside parse_public_key.
  auto key_text = minisign::decode_base64(pubkey->get<std::string>());
  if (!key_text)
    return std::unexpected(fmt::format("the updater's public key is not base64: {}", key_text.error()));
  auto key = minisign::parse_public_key(*key_text);
  if (!key) return std::unexpected(fmt::format("the updater's public key: {}", key.error().message));
  out.pubkey = *key;
  // Used when the settings have no "windows" object or that object names no mode. An unknown name
  // is an error and doesn't fall back to this.
  std::string mode = "passive";
  if (const auto windows = section->find("windows"); windows != section->end() && windows->is_object())
    mode = windows->value("installMode", mode);
  if (mode == "passive") {
    out.install_mode = platform::install_mode::passive;
  } else if (mode == "basicUi") {
    out.install_mode = platform::install_mode::basic_ui;
  } else if (mode == "quiet") {
    out.install_mode = platform::install_mode::quiet;
  } else {
    return std::unexpected(fmt::format("the updater's install mode {} is unknown", mode));
  }
  return out;
}

// Gives the name that read_manifest looks up under "platforms", such as "linux-x86_64" on a 64-bit
// PC.
std::string default_update_target() {
  utsname name{};
  if (::uname(&name) != 0) return "linux-unknown";
  return std::string("linux-") + name.machine;
}

// Returns -1, 0 or 1 as `a` is older than, equal to or newer than `b`, and no value when either of
// them doesn't parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  return compare(*x, *y);
}

// Has three results: an error, an empty optional when there is nothing newer, or a complete offer.
// The version is judged before the platforms, so a manifest for the current version counts as up
// to date even without an entry for `target`.
std::expected<std::optional<update_offer>, std::string> read_manifest(std::string_view text,
                                                                      std::string_view target,
                                                                      std::string_view current_version) {
  json manifest;
  try {
    // Called by the parser as it goes, so the exception stops it before a deep document is built.
    // length_error is not one of the library's own exceptions and needs its own catch below.
    const json::parser_callback_t limit = [](int depth, json::parse_event_t, json &) {
      if (depth > max_manifest_depth) throw std::length_error("nested too deeply");
      return true;
    };
    manifest = json::parse(text, limit);
  } catch (const json::exception &e) {
    return std::unexpected(fmt::format("the manifest is not JSON: {}", e.what()));
  } catch (const std::length_error &) {
    return std::unexpected(std::string("the manifest is nested too deeply"));
  }
  if (!manifest.is_object()) return std::unexpected(std::string("the manifest is not a JSON object"));
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string())
    return std::unexpected(std::string("the manifest names no version"));
  const auto order = compare_versions(version->get<std::string>(), current_version);
  if (!order)
    return std::unexpected(
        fmt::format("the manifest's version {} is not a semantic version", version->dump()));
  // An equal or older version is no offer, so a manifest can't lead to a downgrade. With 1.9.0
  // running, 1.10.0 goes on and 1.8.5 ends here.
  if (*order <= 0) return std::optional<update_offer>();

  std::string problem;
  update_offer offer;
  offer.current_version = std::string(current_version);
  offer.version = version->get<std::string>();
  // parse_semver accepts one leading 'v'; it is dropped here so the offer shows the bare version.
  if (offer.version.starts_with('v')) offer.version.erase(0, 1);
  offer.date = optional_text(manifest, "pub_date", problem);
  offer.body = optional_text(manifest, "notes", problem);
  if (!problem.empty()) return std::unexpected(fmt::format("the manifest's {}", problem));

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return std::unexpected(std::string("the manifest lists no platforms"));
  const auto entry = platforms->find(std::string(target));
  if (entry == platforms->end())
    return std::unexpected(fmt::format("the manifest has no entry for {}", target));
  if (!entry->is_object())
    return std::unexpected(fmt::format("the manifest's entry for {} is not an object", target));
  const auto url = entry->find("url");
  if (url == entry->end() || !url->is_string())
    return std::unexpected(fmt::format("the manifest's entry for {} has no address", target));
  auto checked = checked_https(url->get<std::string>());
  if (!checked)
    return std::unexpected(fmt::format("the manifest's entry for {}: {}", target, checked.error()));
  const auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
    return std::unexpected(fmt::format("the manifest's entry for {} has no signature", target));
  // Stores the text that checked_https returned, not the manifest's own, so what was checked is
  // what gets fetched.
  offer.url = *checked;
  offer.signature = signature->get<std::string>();
  // Must come last: `version`, `entry`, `url` and `signature` are iterators into `manifest`.
  offer.raw = std::move(manifest);
  return std::optional<update_offer>(std::move(offer));
}

// ---- the client -------------------------------------------------------------------------------

namespace {

// Fetches `start`, following redirects (each hop checked) up to `redirects`.
std::expected<void, std::string> fetch(update_transport &transport, const std::string &start,
                                       unsigned redirects, std::chrono::milliseconds timeout,
                                       update_transport::receiver &into,
                                       const std::function<bool()> &cancelled) {
  // The first address and each redirect target go through the same test at the top of the loop, so
  // none is requested unchecked.
  auto url = checked_https(start);
  for (unsigned hop = 0;; ++hop) {
    if (!url) return std::unexpected(url.error());
    // A new filter for each hop, as it would otherwise still hold the previous redirect.
    redirect_filter filter(into);
    auto head = transport.get(update_request{.url = *url, .total_timeout = timeout}, filter, cancelled);
    // Asked before `head`, because the filter itself stopped this transfer and its result says
    // nothing about the final answer.
    if (filter.redirect()) {
      // With `redirects` at 2, the redirects at hops 0 and 1 are followed and a third, at hop 2,
      // is an error, after three requests in all.
      if (hop >= redirects) return std::unexpected(fmt::format("more than {} redirects", redirects));
      url = redirect_target(*url, *filter.redirect());
      continue;
    }
    if (!head) return std::unexpected(head.error());
    return {};
  }
}

}  // namespace

update_client::update_client(updater_settings settings, std::string current_version, std::string target,
                             std::shared_ptr<update_transport> transport, updater_limits limits)
    : m_settings(std::move(settings)),
      m_current(std::move(current_version)),
      m_target(std::move(target)),
      m_transport(std::move(transport)),
      m_limits(limits) {}

// Asks the endpoints in order. The first one with a readable manifest decides, also when it offers
// nothing newer; after a failure the next is tried, and the last failure is returned if none
// succeeds. `cancelled` is called here directly, so it must not be empty.
std::expected<std::optional<update_offer>, std::string> update_client::check(
    const std::function<bool()> &cancelled) const {
  std::string last = "the updater's settings name no endpoint";
  for (const auto &endpoint : m_settings.endpoints) {
    text_receiver into(m_limits.manifest_bytes);
    auto fetched =
        fetch(*m_transport, endpoint, m_limits.redirects, m_limits.manifest_timeout, into, cancelled);
    // The server's way to say there is no update. It is tested before `fetched`, since the
    // receiver stops the transfer at any status other than 200.
    if (into.status == 204) return std::optional<update_offer>();
    if (into.error) {
      last = *into.error;
    } else if (into.status != 0 && into.status != 200) {
      last = fmt::format("the server answered {}", into.status);
    } else if (!fetched) {
      last = fetched.error();
    } else {
      auto offer = read_manifest(into.text, m_target, m_current);
      if (offer) return offer;
      last = offer.error();
    }
    // Keeps a cancelled check from going on to the next endpoint.
    if (cancelled()) break;
  }
  return std::unexpected(last);
}

// Leaves a verified package in `file` or no new file at all: the signature is parsed and its key
// id compared, then the package is fetched, synced, and checked against the signature.
std::expected<void, std::string> update_client::download(const update_offer &offer,
                                                         const std::filesystem::path &file,
                                                         const download_progress &progress,
                                                         const std::function<bool()> &cancelled) const {
  // The signature is read before a byte of the package is fetched: without a usable one
  // nothing is downloaded.
  auto sig_text = minisign::decode_base64(offer.signature);
  if (!sig_text)
    return std::unexpected(fmt::format("the package's signature is malformed: {}", sig_text.error()));
  auto sig = minisign::parse_signature(*sig_text);
  if (!sig)
    return std::unexpected(fmt::format("the package's signature is refused: {}", sig.error().message));
  if (sig->id != m_settings.pubkey.id)
    return std::unexpected(
        fmt::format("the package's signature is refused: signed with another key (key id {}, expected {})",
                    minisign::key_id_text(sig->id), minisign::key_id_text(m_settings.pubkey.id)));

  // O_EXCL refuses a path that already exists, links included. A failure here returns without
  // calling `fail`, which would delete a file that this call didn't create.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot create the package file: {}", std::strerror(errno)));
  // Removes the partial or refused file. Each error return from here on uses it, so a file that
  // stays has passed the signature check. The error from the removal is ignored in favour of the
  // first one.
  const auto fail = [&file](std::string text) -> std::expected<void, std::string> {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return std::unexpected(std::move(text));
  };
  file_receiver into(fd, m_limits.package_bytes, progress);
  auto fetched =
      fetch(*m_transport, offer.url, m_limits.redirects, std::chrono::milliseconds(0), into, cancelled);
  // Reports the bytes still pending, so the reported chunks add up to all that was written.
  into.flush();
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  // The receiver's own error comes first, because it names the cause; `fetched` may only tell that
  // the transfer was stopped.
  if (into.error) return fail(*into.error);
  if (into.status != 0 && into.status != 200) return fail(fmt::format("the server answered {}", into.status));
  if (!fetched) return fail(fetched.error());
  // Applies only when the server announced a length. Otherwise a short file is caught by the
  // signature check below.
  if (into.length && *into.length != into.written) return fail("the package arrived incomplete");
  if (!synced) return fail(fmt::format("cannot write the package: {}", std::strerror(errno)));

  // Reads the package back from the disk, so the check covers what was stored and not what was
  // received. Nothing may use the file before this succeeds.
  auto verified = minisign::verify_file(m_settings.pubkey, *sig, file, m_limits.package_bytes);
  if (!verified) return fail(fmt::format("the package's signature is refused: {}", verified.error().message));
  return {};
}

}  // namespace shell
