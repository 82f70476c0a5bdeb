/*
 * Carries playback state from the page to the desktop's media controls, and button presses and
 * seek requests from those controls back to the page. init_media_controls must have stored the
 * attached controls in the managed Controls before media_update has any effect; until then an
 * update with well-formed arguments succeeds and does nothing. An update runs from JSON through
 * read_media_state to update_media_controls, which resolves the cover and skips metadata equal to
 * the last attempt. In the other direction the attached handlers turn a button or position into a
 * MediaAction, and send emits it as JSON. The conversion helpers between these two paths hold no
 * state.
 */
#include "media_controls.hpp"

#include <cmath>
#include <limits>

#include "config/context.hpp"
#include "logging.hpp"
#include "offline/downloader/http.hpp"
#include "offline/ids.hpp"
#include "offline/store.hpp"
#include "shell/args.hpp"

namespace app::media_controls {

using nlohmann::json;

namespace {

constexpr std::string_view display_name = "Doderi Zirir";
constexpr std::string_view identifier = "doderi_zirir";

std::expected<std::string, std::string> text_field(const json &v) {
  if (!v.is_string()) return std::unexpected(shell::wrong_type(v, "a string"));
  return v.get<std::string>();
}

// Whole JSON numbers are accepted too: 180 is read as 180.0.
std::expected<double, std::string> number_field(const json &v) {
  if (!v.is_number()) return std::unexpected(shell::wrong_type(v, "f64"));
  return v.get<double>();
}

// A null pointer (key absent) and a JSON null both succeed with an empty optional, so "no cover"
// stays distinct from the failure given for a value of another type.
std::expected<std::optional<std::string>, std::string> cover_field(const json *v) {
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  auto text = text_field(*v);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// The six values in the record's order, read from wherever the form keeps them.
std::expected<MediaState, std::string> read_fields(const json *title, const json *artist, const json *cover,
                                                   const json *duration, const json *position,
                                                   const json *playing) {
  // Stops at the first value of the wrong type, in the order of the parameters. Only cover may be
  // a null pointer; the others are dereferenced unchecked, so callers must have found them first.
  MediaState out;
  auto t = text_field(*title);
  if (!t) return std::unexpected(t.error());
  out.title = std::move(*t);
  auto a = text_field(*artist);
  if (!a) return std::unexpected(a.error());
  out.artist = std::move(*a);
  auto c = cover_field(cover);
  if (!c) return std::unexpected(c.error());
  out.cover_url = std::move(*c);
  auto d = number_field(*duration);
  if (!d) return std::unexpected(d.error());
  out.duration_sec = *d;
  auto p = number_field(*position);
  if (!p) return std::unexpected(p.error());
  out.position_sec = *p;
  if (!playing->is_boolean()) return std::unexpected(shell::wrong_type(*playing, "a boolean"));
  out.playing = playing->get<bool>();
  return out;
}

// A missing or non-array entry gives an empty list, and elements that are not strings are skipped
// rather than failing the rest.
std::vector<std::string> media_domains() {
  std::vector<std::string> domains;
  const auto &values = app_config::build_values();
  if (auto it = values.find("media_domains"); it != values.end() && it->is_array())
    for (const auto &d : *it)
      if (d.is_string()) domains.push_back(d.get<std::string>());
  return domains;
}

// Both handlers attached by init_media_controls end here. Catching everything keeps an exception
// from unwinding into the controls' callback, at the price that the action is dropped without a
// log line.
void send(shell::app &app, const MediaAction &action) {
  try {
    app.emit("media-control", serialize_media_action(action));
  } catch (...) {
    // The system is told the press was handled all the same.
  }
}

// Compares ASCII ranges directly because isalnum depends on the locale. Bytes from 0x80 up never
// match, so file_uri encodes each byte of a multi-byte character.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::expected<MediaState, std::string> read_media_state(const json &value) {
  if (value.is_array()) {
    if (value.size() != 6)
      return std::unexpected(shell::invalid_length(value.size(), "struct MediaState with 6 elements"));
    return read_fields(&value[0], &value[1], &value[2], &value[3], &value[4], &value[5]);
  }
  if (!value.is_object()) return std::unexpected(shell::wrong_type(value, "struct MediaState"));
  // The page's message has been parsed by the time it gets here: of a key given twice only the
  // last value is left to read.
  const json *found[6] = {};
  // The order must match both the array form and the parameters of read_fields, and index 2,
  // cover_url, is the one key allowed to be absent.
  static constexpr const char *keys[6] = {"title",        "artist",       "cover_url",
                                          "duration_sec", "position_sec", "playing"};
  // Presence is settled for all keys before any type is checked: an object with a numeric title
  // and no artist reports the missing artist, not the wrong type.
  for (std::size_t i = 0; i < 6; ++i) {
    const auto it = value.find(keys[i]);
    if (it != value.end()) {
      found[i] = &*it;
    } else if (i != 2) {
      return std::unexpected(shell::missing_field(keys[i]));
    }
  }
  return read_fields(found[0], found[1], found[2], found[3], found[4], found[5]);
}

// Failures inside the value are wrapped with the argument and command names; a failure to find the
// argument is passed on as shell::arg worded it.
std::expected<MediaState, std::string> media_state_arg(const json &args, std::string_view command) {
  auto value = shell::arg(args, "state", command);
  if (!value) return std::unexpected(value.error());
  auto state = read_media_state(**value);
  if (!state) return std::unexpected(shell::invalid_args("state", command, state.error()));
  return state;
}

std::uint64_t whole_seconds(double seconds) noexcept {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  // The literal is 2^64, which a double holds exactly, while 2^64 - 1 has no double of its own.
  // Casting a value this large would be undefined, so it is caught first; below it the cast
  // truncates, 59.9 to 59.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

platform::media_time media_time_of(double seconds) noexcept {
  // Clamped before any conversion: NaN, negatives and values past the controls' range never
  // reach an integer.
  if (std::isnan(seconds) || seconds <= 0) return {};
  if (seconds >= static_cast<double>(platform::max_media_seconds))
    return {.seconds = platform::max_media_seconds, .nanoseconds = 0};
  const double whole = std::floor(seconds);
  // The fraction is exact; its product with 10^9 is rounded once, in the wider type, in the
  // default mode (to nearest, halves to even).
  const long double nanos = std::nearbyint(static_cast<long double>(seconds - whole) * 1e9L);
  auto s = static_cast<std::uint64_t>(whole);
  auto ns = static_cast<std::uint32_t>(nanos);
  // Rounding can fill the whole second: 1.9999999999 gives a fraction of about 999999999.9 ns,
  // which rounds to 1000000000 and must carry to 2 s and 0 ns. The carry is capped at the
  // controls' largest time.
  if (ns >= 1'000'000'000U) {
    ns = 0;
    s = std::min(s + 1, platform::max_media_seconds);
  }
  return {.seconds = s, .nanoseconds = ns};
}

std::string file_uri(const std::filesystem::path &path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path.string()) {
    // Through unsigned char, since a negative plain char would give a negative index into hex. A
    // space, 0x20, becomes "%20": the high four bits pick "2", the low four "0".
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> cover_address(const std::optional<std::string> &cover_url,
                                         const std::optional<std::filesystem::path> &account_folder,
                                         std::span<const std::string> domains) {
  if (!cover_url) return std::nullopt;
  const std::string_view text = *cover_url;
  if (text.starts_with(stored_cover_prefix)) {
    // Never tested as a web address.
    const std::string_view id = text.substr(stored_cover_prefix.size());
    // The id comes from the page and is about to become a file name, so it must pass valid_id
    // before it is joined to the folder. A bad id ends here with no cover.
    if (!account_folder || !offline::valid_id(id)) return std::nullopt;
    return file_uri(*account_folder / "images" / std::string(id));
  }
  return offline::allowed_download_address(text, domains);
}

json serialize_media_action(const MediaAction &action) {
  switch (action.what) {
    case MediaAction::kind::play:
      return "play";
    case MediaAction::kind::pause:
      return "pause";
    case MediaAction::kind::toggle:
      return "toggle";
    case MediaAction::kind::next:
      return "next";
    case MediaAction::kind::previous:
      return "previous";
    case MediaAction::kind::seek:
      // JSON has no NaN or infinity, so such a position is written as null explicitly.
      return json{{"seek", std::isfinite(action.seconds) ? json(action.seconds) : json(nullptr)}};
  }
  return nullptr;
}

std::optional<MediaAction> action_of_button(platform::media_button button) noexcept {
  using platform::media_button;
  const auto act = [](MediaAction::kind k) { return MediaAction{.what = k, .seconds = 0}; };
  switch (button) {
    case media_button::play:
      return act(MediaAction::kind::play);
    // MediaAction has no stop kind, so both buttons share one action.
    case media_button::pause:
    case media_button::stop:
      return act(MediaAction::kind::pause);
    case media_button::next:
      return act(MediaAction::kind::next);
    case media_button::previous:
      return act(MediaAction::kind::previous);
    case media_button::fast_forward:
    case media_button::rewind:
    case media_button::record:
    case media_button::channel_up:
    case media_button::channel_down:
      return std::nullopt;
  }
  // Reached only by a value outside the listed buttons; it sends nothing, like the ignored ones.
  return std::nullopt;
}

MediaAction action_of_seek(std::int64_t position) noexcept {
  // 100 ns units to whole seconds and nanoseconds without overflowing the product.
  const std::int64_t seconds = position / 10'000'000;
  // Division truncates toward zero, so both parts share a sign and add up correctly: 15000000
  // gives 1 s and 500000000 ns, 1.5 in all, and -15000000 gives -1.5.
  const std::int64_t nanos = (position % 10'000'000) * 100;
  return MediaAction{.what = MediaAction::kind::seek,
                     .seconds = static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9};
}

std::expected<void, std::string> update_media_controls(Controls &controls, const MediaState &state,
                                                       const update_environment &env) {
  // Held to the end of the update, including the account_folder call below. The mutex is not
  // recursive, so that callback must not start another update on the same controls.
  const std::lock_guard attached(controls.attached_mutex);
  if (!controls.attached) return {};
  auto &target = *controls.attached;
  const auto folder = env.account_folder ? env.account_folder() : std::nullopt;
  const auto cover = cover_address(state.cover_url, folder, env.domains);
  // Holds the resolved cover, not the page's text, so opening an account can change the key and
  // resend the metadata for an unchanged state. Duration is compared in whole seconds: a change
  // from 200.2 to 200.9 sends nothing.
  SentMetadata key{.title = state.title,
                   .artist = state.artist,
                   .cover = cover,
                   .duration = whole_seconds(state.duration_sec)};

  const std::lock_guard sent(controls.sent_mutex);
  if (!controls.sent || *controls.sent != key) {
    platform::media_metadata metadata{.title = state.title,
                                      .album = std::nullopt,
                                      .artist = state.artist,
                                      .cover = cover,
                                      .duration = media_time_of(state.duration_sec)};
    auto set = target.set_metadata(metadata);
    // A refusal may be due to the cover alone, so title, artist and duration get a second try
    // without it. The key keeps the cover, so the refused one is not offered again on the next
    // update.
    if (!set && metadata.cover) {
      metadata.cover.reset();
      set = target.set_metadata(metadata);
    }
    if (!set)
      logging::log(logging::level::warn, log_target,
                   "media overlay metadata not set: " + set.error().message);
    // Recorded whether or not it was taken, so the same metadata is not tried again.
    controls.sent = std::move(key);
  }
  // Sent on every update, even when the metadata was unchanged or refused, because the position
  // moves while the key stays the same.
  auto played = target.set_playback(
      state.playing ? platform::media_playback::playing : platform::media_playback::paused,
      media_time_of(state.position_sec));
  if (!played) return std::unexpected(played.error().message);
  return {};
}

std::expected<void, std::string> init_media_controls(shell::app &app, const controls_factory &make) {
  if (!app.has_window("main")) return std::unexpected(std::string("no main window"));
  const auto window = app.native_window("main");
  if (!window) return std::unexpected(window.error());
  auto made = make(platform::media_transport_options{
      .display_name = std::string(display_name), .identifier = std::string(identifier), .window = *window});
  if (!made) return std::unexpected(made.error().message);
  // The handlers keep this bare pointer, so the app must outlive the attached controls.
  shell::app *held = &app;
  auto attached = (*made)->attach(platform::media_handler{
      .on_button =
          [held](platform::media_button button) {
            if (const auto action = action_of_button(button)) send(*held, *action);
          },
      .on_seek = [held](std::int64_t position) { send(*held, action_of_seek(position)); },
  });
  if (!attached) return std::unexpected(attached.error().message);
  // Controls must already be registered as managed state. If not, the newly attached controls are
  // destroyed on return. The handlers use only the app, so a press arriving before the store below
  // is still sent.
  const auto controls = app.state<Controls>();
  if (!controls) return std::unexpected(std::string("the media controls have no managed state"));
  const std::lock_guard lock(controls->attached_mutex);
  controls->attached = std::move(*made);
  return {};
}

command_result media_update(const command_call &call) {
  auto state = media_state_arg(call.args, call.name);
  if (!state) return std::unexpected(state.error());
  const auto controls = call.app.state<Controls>();
  // Without managed state the command still answers null, but the arguments were checked above, so
  // malformed ones fail either way.
  if (!controls) return json(nullptr);
  shell::app &app = call.app;
  // Read once, on the first call that gets this far, and kept for the life of the process;
  // initialisation of a local static is thread-safe.
  static const std::vector<std::string> domains = media_domains();
  auto updated = update_media_controls(
      *controls, *state,
      update_environment{.account_folder = [&app] { return offline::offline_root(app); },
                         .domains = domains});
  if (!updated) return std::unexpected(updated.error());
  return json(nullptr);
}

}  // namespace app::media_controls
