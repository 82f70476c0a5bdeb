/*
 * Answers requests for stored covers and tracks by turning a path and an optional Range value into
 * a complete response. The request is taken apart on the calling thread, then a detached thread
 * fetches the open store and picks the image or track branch from the first path segment. Track
 * replies share a small cache of open readers whose one lock is held from lookup to the end of the
 * read, and the closing functions take that same lock. Range text becomes inclusive offsets before
 * the reader is asked for any bytes.
 */
#include "offline/protocol.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "offline/ids.hpp"
#include "platform/files.hpp"

namespace app::offline {

namespace fs = std::filesystem;

namespace {

// Counted per `open_track_cache`; opening a fifth track drops the entry that was opened first,
// even if it was read a moment ago, because a hit does not reorder the entries.
constexpr std::size_t max_open_tracks = 4;
constexpr std::string_view allow_origin = "Access-Control-Allow-Origin";

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned 64-bit decimal: one optional "+", then digits only.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value * 10 + digit` cannot wrap. With value
    // 1844674407370955161 a digit 5 still fits (the 64-bit maximum), while a digit 6 gives the
    // limit 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool ascii_equal_ci(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Judges by leading bytes, since the stored cover's name is a bare id. Each size test must stay
// ahead of the indexing it covers: two bytes for JPEG, four for PNG, twelve for WebP, whose second
// mark sits at offset 8.
std::string_view image_type(const std::vector<std::uint8_t> &b) {
  constexpr std::string_view octets = "application/octet-stream";
  if (b.size() < 2) return octets;
  if (b[0] == 0xFF) return b[1] == 0xD8 ? "image/jpeg" : octets;
  if (b.size() < 4) return octets;
  if (b[0] == 0x89) return (b[1] == 'P' && b[2] == 'N' && b[3] == 'G') ? "image/png" : octets;
  if (b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") &&
      std::equal(b.begin() + 8, b.begin() + 12, "WEBP"))
    return "image/webp";
  return octets;
}

shell::scheme_response unsatisfiable(std::uint64_t length) {
  return {
      .status = 416,
      .headers = {{"Content-Range", "bytes */" + std::to_string(length)}, {std::string(allow_origin), "*"}},
      .body = {}};
}

shell::scheme_response serve_image(const fs::path &account_folder, const std::string &id) {
  // Refuses a FIFO or device in place of the cover without waiting on it.
  auto read = platform::read_whole_file(account_folder / "images" / id);
  if (!read) return empty_trx_response(404);
  std::vector<std::uint8_t> bytes(read->begin(), read->end());
  return {.status = 200,
          .headers = {{"Content-Type", std::string(image_type(bytes))},
                      {"Cache-Control", "max-age=31536000"},
                      {std::string(allow_origin), "*"}},
          .body = std::move(bytes)};
}

shell::scheme_response serve_track(const fs::path &account_folder, const master_key &key,
                                   open_track_cache &cache, const std::string &id,
                                   const std::optional<std::string> &range) {
  // Held until the response is built: `entry` points into the shared vector, and another request
  // could otherwise evict or close the reader during the read.
  std::lock_guard lock(cache.lock);
  auto entry = std::ranges::find_if(cache.entries, [&](const OpenTrack &t) { return t.id == id; });
  if (entry == cache.entries.end()) {
    auto reader = open_track_reader(account_folder / "tracks" / (id + ".trx"), master_key_view(key));
    if (!reader) return empty_trx_response(404);
    // Evicting comes after the open succeeded, so a missing track costs no cached reader.
    if (cache.entries.size() >= max_open_tracks) cache.entries.erase(cache.entries.begin());
    cache.entries.push_back(OpenTrack{.id = id, .reader = std::move(*reader)});
    // `push_back` may move the vector's storage, so the iterator is taken anew.
    entry = std::prev(cache.entries.end());
  }
  const std::uint64_t length = entry->reader.plaintext_length();
  // Must come before `length - 1`, which would wrap to the largest 64-bit value for an empty
  // track. `resolve_range` relies on this as well.
  if (length == 0) return unsatisfiable(length);

  // Without a Range value these bounds stand and the whole track is sent; the cap applies only
  // inside `resolve_range`.
  byte_range bytes{.unsatisfiable = false, .first = 0, .last = length - 1};
  if (range) {
    bytes = resolve_range(*range, length);
    if (bytes.unsatisfiable) return unsatisfiable(length);
  }
  auto body = read_track_range(entry->reader, bytes.first, bytes.last);
  if (!body) return empty_trx_response(500);

  shell::scheme_response response{
      .status = range ? 206 : 200,
      .headers = {{"Content-Type", "audio/mpeg"},
                  {"Accept-Ranges", "bytes"},
                  {"Content-Length", std::to_string(body->size())},
                  {std::string(allow_origin), "*"},
                  {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}},
      .body = std::move(*body)};
  // Reports the bytes really served after clamping and capping, which can be fewer than asked, so
  // the client knows where to continue.
  if (range)
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(bytes.first) + "-" +
                                                       std::to_string(bytes.last) + "/" +
                                                       std::to_string(length));
  return response;
}

}  // namespace

byte_range resolve_range(std::string_view header, std::uint64_t length) {
  byte_range whole{.unsatisfiable = false, .first = 0, .last = length - 1};
  const auto capped = [](byte_range r) {
    // The bounds are inclusive, so a difference of 524288 already means 524289 bytes. For
    // "bytes=0-" on a 1000000-byte track, last drops from 999999 to 524287.
    if (r.last - r.first >= max_range_reply) r.last = r.first + max_range_reply - 1;
    return r;
  };
  const auto refuse = byte_range{.unsatisfiable = true, .first = 0, .last = 0};

  std::string_view value = trim(header);
  constexpr std::string_view unit = "bytes=";
  if (!value.starts_with(unit)) return capped(whole);
  value.remove_prefix(unit.size());
  // Only the first range of a list is used: "bytes=0-99,200-299" is treated as "bytes=0-99".
  value = trim(value.substr(0, value.find(',')));
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return capped(whole);
  const std::string_view a = trim(value.substr(0, dash));
  const std::string_view b = trim(value.substr(dash + 1));

  if (!a.empty()) {
    const auto first = parse_number(a);
    if (!first) return capped(whole);
    // Offsets end at length - 1, so for 1000 bytes "bytes=1000-" is refused while "bytes=999-"
    // yields one byte.
    if (*first >= length) return refuse;
    const auto last_asked = b.empty() ? std::nullopt : parse_number(b);
    // An end that is absent, unreadable or past the track becomes the last byte: with 1000 bytes,
    // "bytes=100-5000" gives 100 to 999.
    const std::uint64_t last = last_asked ? std::min(*last_asked, length - 1) : length - 1;
    if (last < *first) return capped(whole);
    return capped({.unsatisfiable = false, .first = *first, .last = last});
  }
  // No start means a suffix, the last n bytes: "bytes=-500" on 1000 bytes gives 500 to 999. If the
  // suffix exceeds the cap, its front part is served.
  const auto n = b.empty() ? std::nullopt : parse_number(b);
  if (!n) return capped(whole);
  if (*n == 0) return refuse;
  // Keeps `length - *n` below from wrapping under zero.
  if (*n > length) return capped(whole);
  return capped({.unsatisfiable = false, .first = length - *n, .last = length - 1});
}

std::optional<std::string> range_of(const shell::scheme_request &request) {
  for (const auto &[name, value] : request.headers) {
    if (!ascii_equal_ci(name, "range")) continue;
    const bool visible =
        std::ranges::all_of(value, [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; });
    // The first header with this name decides, and an unusable value counts as no range at all, so
    // the whole track is sent with status 200.
    if (!visible) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

shell::scheme_response empty_trx_response(int status) {
  return {.status = status, .headers = {{std::string(allow_origin), "*"}}, .body = {}};
}

shell::scheme_response build_trx_response(const fs::path &account_folder, const master_key &key,
                                          open_track_cache &cache, std::string_view path,
                                          const std::optional<std::string> &range) {
  while (path.starts_with('/')) path.remove_prefix(1);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return empty_trx_response(404);
  const std::string_view kind = path.substr(0, slash);
  const std::string id(path.substr(slash + 1));
  // Both branches build a file name from the id, so this check has to come before either of them.
  if (!valid_id(id)) return empty_trx_response(404);
  if (kind == "image") return serve_image(account_folder, id);
  if (kind == "track") return serve_track(account_folder, key, cache, id, range);
  return empty_trx_response(404);
}

shell::scheme_response serve_trx_request(Offline *offline, std::string_view path,
                                         const std::optional<std::string> &range) {
  // The local shared pointer keeps the store, its folder path and its cache alive until the reply
  // is built, even if the slot is emptied meanwhile.
  const std::shared_ptr<OfflineStore> store = offline != nullptr ? offline->current() : nullptr;
  if (!store) return {.status = 503, .headers = {}, .body = {}};
  master_key key = store->key();
  auto response = build_trx_response(store->account_folder, key, store->open_tracks, path, range);
  // Wipes this local copy of the key once the response no longer needs it; `OPENSSL_cleanse` is
  // used because a plain memset before the end of scope may be optimized away.
  OPENSSL_cleanse(key.data(), key.size());
  return response;
}

void spawn_trx_request(shell::app &app, shell::scheme_request request, shell::scheme_responder responder) {
  // The shell hands over the path without its query; a stray one is cut off all the same.
  std::string path = request.path.empty() ? std::string("/") : request.path;
  if (const auto query = path.find('?'); query != std::string::npos) path.resize(query);
  std::optional<std::string> range = range_of(request);
  std::shared_ptr<Offline> offline = app.state<Offline>();
  try {
    std::thread([offline = std::move(offline), path = std::move(path), range = std::move(range),
                 responder = std::move(responder)] {
      responder.respond(serve_trx_request(offline.get(), path, range));
    }).detach();
  } catch (const std::system_error &) {
    // No thread: the dropped responder ends the load and the page sees a failed request.
  }
}

void close_all_open_files(open_track_cache &cache) {
  // Declared before the lock guard, so it is destroyed after it: the readers are closed once the
  // lock has been released.
  std::vector<OpenTrack> closing;
  std::lock_guard lock(cache.lock);
  closing.swap(cache.entries);
}

// Here the matching readers are destroyed while the lock is held. A later request for the same
// track can open it again.
void close_open_files_for_key(open_track_cache &cache, std::string_view track_id) {
  std::lock_guard lock(cache.lock);
  std::erase_if(cache.entries, [&](const OpenTrack &t) { return t.id == track_id; });
}

}  // namespace app::offline
