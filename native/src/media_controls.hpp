#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "platform/media_transport.hpp"
#include "shell/app.hpp"

// The desktop's media controls bound to the main window: what plays, shown from the page's
// `media_update`, and the user's buttons and position requests sent back as `media-control`.
// Log target `app_lib::media_controls`.
namespace app::media_controls {

inline constexpr std::string_view log_target = "app_lib::media_controls";
// A cover the offline store keeps: this prefix and the stored image's id.
inline constexpr std::string_view stored_cover_prefix = "http://trx.localhost/image/";

// The argument `state` of `media_update`.
struct MediaState {
  std::string title;
  std::string artist;
  std::optional<std::string> cover_url;
  double duration_sec = 0;
  double position_sec = 0;
  bool playing = false;
};

// Reads a MediaState from an object with the six keys (`cover_url` may be null or missing;
// other keys are ignored) or an array of the six values in order. The failure is the JSON
// reader's message. Pure.
[[nodiscard]] std::expected<MediaState, std::string> read_media_state(const nlohmann::json &value);
// The argument `state` of `command`; the failure is the invalid-args text.
[[nodiscard]] std::expected<MediaState, std::string> media_state_arg(const nlohmann::json &args,
                                                                     std::string_view command);

// The last metadata tried on the controls, whether or not they took it.
struct SentMetadata {
  std::string title;
  std::string artist;
  std::optional<std::string> cover;
  std::uint64_t duration = 0;  // whole seconds
  friend bool operator==(const SentMetadata &, const SentMetadata &) = default;
};

// The managed state. Two parts, each under its own lock, always taken in this order and
// both held across the calls that set metadata and playback, so updates never interleave.
struct Controls {
  std::mutex attached_mutex;
  std::unique_ptr<platform::media_transport_controls> attached;  // none until set up; never detached
  std::mutex sent_mutex;
  std::optional<SentMetadata> sent;
};

// Seconds to whole seconds by truncation: NaN and negatives give 0, 2^64 and more the
// largest value. Pure.
[[nodiscard]] std::uint64_t whole_seconds(double seconds) noexcept;
// Seconds as the controls take them: NaN and negatives give 0, values past what the controls
// hold give their largest time; the rest rounded to the nearest nanosecond, an exact half to
// the even one. Pure.
[[nodiscard]] platform::media_time media_time_of(double seconds) noexcept;

// A path as a file address: "file://" and the path with every byte outside the unreserved
// characters and "/" percent-encoded. Pure.
[[nodiscard]] std::string file_uri(const std::filesystem::path &path);

// The cover handed to the controls. A stored cover (the prefix and a valid id) becomes the
// file address of that image in the open account's "images" folder, and nothing without an
// open account; any other text must be an "https" address on one of the media `domains`
// (the host equal to one, or ending with "." and one) and is handed over as the parser
// writes it out again; everything else gives no cover. Pure.
[[nodiscard]] std::optional<std::string> cover_address(
    const std::optional<std::string> &cover_url, const std::optional<std::filesystem::path> &account_folder,
    std::span<const std::string> domains);

// The payload of `media-control`.
struct MediaAction {
  enum class kind { play, pause, toggle, next, previous, seek };
  kind what = kind::play;
  double seconds = 0;  // seek only
  friend bool operator==(const MediaAction &, const MediaAction &) = default;
};
// "play", "pause", "toggle", "next", "previous", or {"seek": seconds}, with null for seconds
// that are not finite. Pure.
[[nodiscard]] nlohmann::json serialize_media_action(const MediaAction &action);
// The action a system button sends: stop is pause; fast forward, rewind, record and the
// channel buttons send nothing. Pure.
[[nodiscard]] std::optional<MediaAction> action_of_button(platform::media_button button) noexcept;
// A position request in 100 ns units as a seek in seconds. Pure.
[[nodiscard]] MediaAction action_of_seek(std::int64_t position) noexcept;

// What an update reads besides the state: the open account's folder and the media domains.
struct update_environment {
  std::function<std::optional<std::filesystem::path>()> account_folder;
  std::vector<std::string> domains;
};

// The body of `media_update`: nothing at all without attached controls; else the metadata
// when it changed since the last attempt (again without the cover when the controls refuse
// it; a last refusal is only logged), then the playback state with the position. The failure
// is the controls' text for the playback. Any thread; takes both locks.
[[nodiscard]] std::expected<void, std::string> update_media_controls(Controls &controls,
                                                                     const MediaState &state,
                                                                     const update_environment &env);

using controls_factory = std::function<platform::result<std::unique_ptr<platform::media_transport_controls>>(
    const platform::media_transport_options &options)>;

// The setup hook's step: creates the controls of the main window, attaches the handler that
// sends `media-control` to every page, and puts them in the managed `Controls`. Main thread.
// Failures: "no main window", the shell's or the controls' text.
[[nodiscard]] std::expected<void, std::string> init_media_controls(
    shell::app &app, const controls_factory &make = platform::create_media_transport_controls);

// The command `media_update` {state}: null, the argument failure, or the playback failure.
[[nodiscard]] command_result media_update(const command_call &call);

}  // namespace app::media_controls
