#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace platform {

// The buttons of the system media controls, in the system's order.
enum class media_button {
  play,
  pause,
  stop,
  record,
  fast_forward,
  rewind,
  next,
  previous,
  channel_up,
  channel_down,
};

// A time as the controls take it: whole seconds and nanoseconds (below 10^9).
struct media_time {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const media_time &, const media_time &) = default;
};

// The largest time the controls represent: the system's time span counts 100 ns units in a
// signed 64-bit number. Callers clamp before they hand a time over.
inline constexpr std::uint64_t max_media_seconds = 922'337'203'685;

struct media_metadata {
  std::string title;
  std::optional<std::string> album;
  std::string artist;
  std::optional<std::string> cover;  // an address the desktop loads the image from
  media_time duration;
};

enum class media_playback { playing, paused, stopped };

struct media_handler {
  // A button was pressed. Called on a thread of the system's choosing, one call at a time;
  // must not throw.
  std::function<void(media_button)> on_button;
  // The user asked for a position, in units of 100 ns from the start. As `on_button`.
  std::function<void(std::int64_t position)> on_seek;
};

// The system media transport controls of one window: what the desktop shows of the playing
// track, and the buttons and position requests it sends back.
class media_transport_controls {
public:
  virtual ~media_transport_controls() = default;
  // Attaches the handler; from then on the controls are enabled with the buttons play,
  // pause, stop, next, previous, fast forward and rewind, and show music. Main thread.
  virtual result<> attach(media_handler handler) = 0;
  // Main thread (or one thread at a time): what the desktop shows.
  virtual result<> set_metadata(const media_metadata &metadata) = 0;
  virtual result<> set_playback(media_playback state, media_time position) = 0;
};

struct media_transport_options {
  std::string display_name;
  std::string identifier;     // letters, digits and "_"; other characters are replaced
  std::uint64_t window = 0;   // the native handle of their window (an MPRIS player has none)
  std::string bus_address{};  // the session bus's when empty
  std::chrono::milliseconds timeout{2000};
};

// Main thread: creates the controls. unavailable when the desktop's media controls cannot be
// reached (no session bus, or it does not answer in time).
//
// On this desktop the controls are an MPRIS player on the session bus, named
// "org.mpris.MediaPlayer2." followed by the identifier (with ".instance" and the process id
// when another process holds that name), claimed when the handler is attached. Its method
// calls arrive on the main thread's loop. Play, Pause, Stop, Next and Previous are those
// buttons; PlayPause is pause while playing and play otherwise; SetPosition and Seek are
// position requests within the track's length (a Seek past the end is next). The position
// that readers see moves on while playing, from the last one handed over.
[[nodiscard]] result<std::unique_ptr<media_transport_controls>> create_media_transport_controls(
    const media_transport_options &options);

}  // namespace platform
