#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "offline/crypto/master_key.hpp"
#include "offline/store.hpp"
#include "shell/app.hpp"

// The `trx` media protocol: stored tracks (decrypted, whole or one byte range) under
// "track/<id>" and stored covers (whole) under "image/<id>", below the open account's
// folder. Every request is answered on a thread of its own.
namespace app::offline {

// The longest ranged reply: a seek reads and decrypts at most nine chunks.
inline constexpr std::uint64_t max_range_reply = 524288;

// The bytes a request asks for, or that it cannot be served (416).
struct byte_range {
  bool unsatisfiable = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive; after the cap
};

// Reads a Range header against a plaintext of `length` (> 0) bytes; anything it cannot
// use falls back to the whole track, capped. Pure.
[[nodiscard]] byte_range resolve_range(std::string_view header, std::uint64_t length);

// The request's Range value when every byte is visible ASCII or a tab; else none.
[[nodiscard]] std::optional<std::string> range_of(const shell::scheme_request &request);

// Status, the single header Access-Control-Allow-Origin "*" and an empty body.
[[nodiscard]] shell::scheme_response empty_trx_response(int status);

// The answer for `path` below `account_folder`. Takes the cache lock for a track request
// for the whole read. Blocking; the request's thread.
[[nodiscard]] shell::scheme_response build_trx_response(const std::filesystem::path &account_folder,
                                                        const master_key &key, open_track_cache &cache,
                                                        std::string_view path,
                                                        const std::optional<std::string> &range);

// The answer with whatever store `offline` holds now (503, no headers, without one).
[[nodiscard]] shell::scheme_response serve_trx_request(Offline *offline, std::string_view path,
                                                       const std::optional<std::string> &range);

// Takes the path and range out of the request and answers it on a new thread; returns at
// once. Main thread (the shell's protocol handler); `app` outlives the request.
void spawn_trx_request(shell::app &app, shell::scheme_request request, shell::scheme_responder responder);

// Close cached track files; each waits for a track read in progress. Any thread.
void close_all_open_files(open_track_cache &cache);
void close_open_files_for_key(open_track_cache &cache, std::string_view track_id);

}  // namespace app::offline
