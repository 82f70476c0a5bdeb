// The system media controls as this desktop's media keys, widgets and command-line clients
// reach them: an MPRIS player on the session bus.
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "glib_ptr.hpp"
#include "platform/media_transport.hpp"
#include "session_bus.hpp"

namespace platform {
namespace {

constexpr const char *object_path = "/org/mpris/MediaPlayer2";
constexpr const char *root_interface = "org.mpris.MediaPlayer2";
constexpr const char *player_interface = "org.mpris.MediaPlayer2.Player";
constexpr const char *no_track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The order of the two interfaces matters, because attach picks them by index: the root first, the
// player second. Each property listed here needs an answer in property_locked, and a method
// missing from this text never reaches on_call.
constexpr const char *introspection = R"xml(<node>
<interface name="org.mpris.MediaPlayer2">
 <method name="Raise"/><method name="Quit"/>
 <property name="CanQuit" type="b" access="read"/>
 <property name="CanRaise" type="b" access="read"/>
 <property name="HasTrackList" type="b" access="read"/>
 <property name="Identity" type="s" access="read"/>
 <property name="SupportedUriSchemes" type="as" access="read"/>
 <property name="SupportedMimeTypes" type="as" access="read"/>
</interface>
<interface name="org.mpris.MediaPlayer2.Player">
 <method name="Next"/><method name="Previous"/><method name="Pause"/><method name="PlayPause"/>
 <method name="Stop"/><method name="Play"/>
 <method name="Seek"><arg type="x" name="Offset" direction="in"/></method>
 <method name="SetPosition"><arg type="o" name="TrackId" direction="in"/><arg type="x" name="Position" direction="in"/></method>
 <method name="OpenUri"><arg type="s" name="Uri" direction="in"/></method>
 <signal name="Seeked"><arg type="x" name="Position"/></signal>
 <property name="PlaybackStatus" type="s" access="read"/>
 <property name="Rate" type="d" access="read"/>
 <property name="Metadata" type="a{sv}" access="read"/>
 <property name="Volume" type="d" access="read"/>
 <property name="Position" type="x" access="read"/>
 <property name="MinimumRate" type="d" access="read"/>
 <property name="MaximumRate" type="d" access="read"/>
 <property name="CanGoNext" type="b" access="read"/>
 <property name="CanGoPrevious" type="b" access="read"/>
 <property name="CanPlay" type="b" access="read"/>
 <property name="CanPause" type="b" access="read"/>
 <property name="CanSeek" type="b" access="read"/>
 <property name="CanControl" type="b" access="read"/>
</interface>
</node>)xml";

// A jump of the position by more than this from where it was heading is a seek that readers
// are told of; smaller differences are the front end's regular corrections.
constexpr std::int64_t seek_notice_us = 1'000'000;

error unavailable(std::string why) {
  return error{.kind = error_kind::unavailable, .message = std::move(why), .code = 0};
}

// The seconds are capped before the multiplication to keep it in range, and the nanoseconds are
// cut to whole microseconds: 3 s and 500000000 ns give 3500000.
std::int64_t microseconds(media_time t) {
  const std::uint64_t seconds = std::min(t.seconds, max_media_seconds);
  return static_cast<std::int64_t>(seconds) * 1'000'000 + static_cast<std::int64_t>(t.nanoseconds / 1000);
}

// A bus-name element: letters, digits and "_", not starting with a digit.
std::string name_element(std::string_view identifier) {
  // Works byte by byte, so a character of several UTF-8 bytes becomes several underscores.
  // "my-player" gives "my_player", "7up" gives "_7up" and an empty identifier gives "_".
  std::string out;
  for (const char c : identifier) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? c : '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
  return out;
}

// A string value for the bus, which carries UTF-8 only (up to a first NUL): anything else
// is made valid rather than refused.
GVariant *text_value(const std::string &text) {
  if (g_utf8_validate(text.c_str(), -1, nullptr)) return g_variant_new_string(text.c_str());
  gchar *valid = g_utf8_make_valid(text.c_str(), -1);
  // The variant takes over the allocated string, so it must not be freed here.
  return g_variant_new_take_string(valid);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // A sum can only overflow when both operands have the same sign, so the sign of b tells which
  // limit was passed. Seek offsets come from bus clients and can be any 64-bit value.
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

// Holds the player state and answers the bus. The bus callbacks reach it through weak pointers, so
// it has to be owned by a shared_ptr before attach is called. Methods ending in _locked expect
// m_mutex to be held by the caller and do not take it themselves; the mutex is not recursive.
class mpris_core : public std::enable_shared_from_this<mpris_core> {
public:
  mpris_core(media_transport_options options, glib::object_ptr<GDBusConnection> bus)
      : m_options(std::move(options)), m_bus(std::move(bus)), m_element(name_element(m_options.identifier)) {}

  result<> attach(media_handler handler) {
    {
      // The handler is stored before the objects are registered, so a call that arrives during the
      // rest of attach already finds it.
      const std::lock_guard lock(m_mutex);
      if (m_object != 0) return std::unexpected(unavailable("the media controls are attached already"));
      m_handler = std::move(handler);
    }
    GError *raw = nullptr;
    const glib::node_info_ptr node(g_dbus_node_info_new_for_xml(introspection, &raw));
    if (!node) return std::unexpected(unavailable(glib::error_ptr(raw)->message));
    // There is no setter because the introspection text declares its properties as read-only.
    static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    for (int i = 0; i < 2; ++i) {
      // The objects go up before a name is claimed, so a client that sees the name appear can
      // query the player at once. Each registration gets its own heap-allocated weak pointer,
      // which the lambda deletes when the registration ends; it does not keep the core alive.
      const guint id = g_dbus_connection_register_object(
          m_bus.get(), object_path, node->interfaces[i], &vtable,
          new std::weak_ptr<mpris_core>(weak_from_this()),
          [](gpointer data) { delete static_cast<std::weak_ptr<mpris_core> *>(data); }, &raw);
      if (id == 0) {
        const glib::error_ptr e(raw);
        stop();
        return std::unexpected(unavailable(e->message));
      }
      (i == 0 ? m_root_object : m_object) = id;
    }
    const std::string base = std::string(root_interface) + "." + m_element;
    // The plain name is tried first and the one with the process id only if another player holds
    // it: org.mpris.MediaPlayer2.my_player, then org.mpris.MediaPlayer2.my_player.instance1234. A
    // bus error ends the search, while a name already taken moves it on. On failure the objects
    // are withdrawn, so attach can be tried again.
    for (const std::string &name : {base, base + ".instance" + std::to_string(::getpid())}) {
      auto claimed = claim(name);
      if (!claimed) {
        stop();
        return std::unexpected(std::move(claimed.error()));
      }
      if (*claimed) return {};
    }
    stop();
    return std::unexpected(unavailable("another player holds the media controls' names"));
  }

  void stop() {
    // Each id is zeroed as it is unregistered, so a second stop does nothing. This lets both the
    // failure paths of attach and the destructor of mpris_controls call it, whatever was
    // registered.
    for (guint *id : {&m_root_object, &m_object})
      if (*id != 0) g_dbus_connection_unregister_object(m_bus.get(), std::exchange(*id, 0U));
  }

  result<> set_metadata(const media_metadata &metadata) {
    {
      const std::lock_guard lock(m_mutex);
      m_metadata = metadata;
      // Counts up on each call, even for identical metadata, so the track id changes and a
      // SetPosition meant for the earlier one is ignored.
      ++m_track;
    }
    // Sent after the lock is released, because changed takes the same mutex.
    changed("Metadata");
    return {};
  }

  result<> set_playback(media_playback state, media_time position) {
    bool status_changed = false;
    std::optional<std::int64_t> seeked;
    {
      const std::lock_guard lock(m_mutex);
      // Must be read before the state and position below are overwritten, since it extrapolates
      // from the old ones. If playback was at 10 s two seconds ago, 12 s is expected now: a report
      // of 12.4 s passes quietly, while 30 s sends Seeked with 30000000.
      const std::int64_t expected = position_locked();
      const std::int64_t now = microseconds(position);
      status_changed = state != m_state;
      // Leaving the stopped state is not announced as a seek, whatever position it starts from.
      if (m_state != media_playback::stopped && std::abs(now - expected) > seek_notice_us) seeked = now;
      m_state = state;
      m_position_us = now;
      // Position and timestamp are stored as a pair under one lock; position_locked adds the time
      // since this moment.
      m_position_at = std::chrono::steady_clock::now();
    }
    if (status_changed) changed("PlaybackStatus");
    if (seeked) emit("Seeked", g_variant_new("(x)", *seeked));
    return {};
  }

private:
  // Whether the name is now ours; an error when the bus cannot say.
  result<bool> claim(const std::string &name) {
    GError *raw = nullptr;
    // Blocks for the reply up to the configured timeout. A name held by someone else is a normal
    // false, not an error, which is what lets attach go on to its second name.
    GVariant *reply = g_dbus_connection_call_sync(
        m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4U /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(m_options.timeout.count()), nullptr, &raw);
    // The temporary error_ptr lives until the end of the full expression, so the message is copied
    // into the new error before the GError is freed.
    if (reply == nullptr) return std::unexpected(unavailable(glib::error_ptr(raw)->message));
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer == 1 || answer == 4;  // the primary owner now, or already
  }

  [[nodiscard]] std::int64_t length_locked() const {
    // Zero stands for an unknown length, either without metadata or with a zero duration; callers
    // then skip their upper bound.
    return m_metadata ? microseconds(m_metadata->duration) : 0;
  }

  [[nodiscard]] std::int64_t position_locked() const {
    // The front end reports positions only now and then, so while playing the time since the last
    // report is added. A report of 10 s made 3 s ago gives 13 s, or 12 s if the track is 12 s
    // long. Paused and stopped positions stand still.
    std::int64_t at = m_position_us;
    if (m_state == media_playback::playing) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - m_position_at);
      at = saturating_add(at, elapsed.count());
    }
    const std::int64_t length = length_locked();
    return length > 0 ? std::min(at, length) : at;
  }

  [[nodiscard]] std::string track_id_locked() const {
    if (!m_metadata) return no_track;
    // Needs m_element rather than the raw identifier, because an object path allows only letters,
    // digits and "_" between slashes. The third set_metadata for my_player gives
    // "/my_player/track/3".
    return "/" + m_element + "/track/" + std::to_string(m_track);
  }

  GVariant *metadata_locked() const {
    GVariantBuilder map;
    g_variant_builder_init(&map, G_VARIANT_TYPE("a{sv}"));
    // The track id is sent even without metadata, as the NoTrack path; the other entries need a
    // track.
    g_variant_builder_add(&map, "{sv}", "mpris:trackid",
                          g_variant_new_object_path(track_id_locked().c_str()));
    if (m_metadata) {
      const auto &m = *m_metadata;
      g_variant_builder_add(&map, "{sv}", "mpris:length", g_variant_new_int64(microseconds(m.duration)));
      g_variant_builder_add(&map, "{sv}", "xesam:title", text_value(m.title));
      GVariantBuilder artists;
      // The list is typed up front, so an empty artist still produces a valid empty array of
      // strings.
      g_variant_builder_init(&artists, G_VARIANT_TYPE("as"));
      if (!m.artist.empty()) g_variant_builder_add(&artists, "@s", text_value(m.artist));
      g_variant_builder_add(&map, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
      if (m.album) g_variant_builder_add(&map, "{sv}", "xesam:album", text_value(*m.album));
      if (m.cover) g_variant_builder_add(&map, "{sv}", "mpris:artUrl", text_value(*m.cover));
    }
    return g_variant_builder_end(&map);
  }

  [[nodiscard]] const char *status_locked() const {
    switch (m_state) {
      case media_playback::playing:
        return "Playing";
      case media_playback::paused:
        return "Paused";
      case media_playback::stopped:
        return "Stopped";
    }
    // Reached only if m_state holds a value outside the enumerators.
    return "Stopped";
  }

  GVariant *property_locked(std::string_view name) const {
    // These names have to be tested before the "Can" prefix below, which would otherwise announce
    // Quit and Raise as supported.
    if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList")
      return g_variant_new_boolean(FALSE);
    if (name == "Identity") return text_value(m_options.display_name);
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    if (name == "PlaybackStatus") return g_variant_new_string(status_locked());
    if (name == "Rate" || name == "Volume" || name == "MinimumRate" || name == "MaximumRate")
      return g_variant_new_double(1.0);
    if (name == "Metadata") return metadata_locked();
    if (name == "Position") return g_variant_new_int64(position_locked());
    if (name.starts_with("Can")) return g_variant_new_boolean(TRUE);  // the player's controls
    // A null value makes on_property answer with an unknown-property error.
    return nullptr;
  }

  void emit(const char *signal, GVariant *parameters) {
    // Fails once the bus is gone; the state is kept for readers of a later bus all the same.
    g_dbus_connection_emit_signal(m_bus.get(), nullptr, object_path, player_interface, signal, parameters,
                                  nullptr);
  }

  void changed(const char *property) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    {
      // The lock covers only building the value. The signal is sent after it is released, with the
      // new value included so that clients need not ask for it again.
      const std::lock_guard lock(m_mutex);
      g_variant_builder_add(&props, "{sv}", property, property_locked(property));
    }
    g_dbus_connection_emit_signal(m_bus.get(), nullptr, object_path, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", player_interface, &props, nullptr), nullptr);
  }

  static GVariant *on_property(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                               const gchar *name, GError **error, gpointer data) {
    auto self = static_cast<std::weak_ptr<mpris_core> *>(data)->lock();
    GVariant *value = nullptr;
    // The core may be gone while a registration is still winding down; value then stays null and
    // the client gets the error below.
    if (self) {
      const std::lock_guard lock(self->m_mutex);
      // The value is returned with a floating reference, which GDBus takes over.
      value = self->property_locked(name);
    }
    if (value == nullptr)
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
  }

  // What a method call asks of the handler: a button, a position, or nothing.
  struct request {
    std::optional<media_button> button;
    std::optional<std::int64_t> position;  // 100 ns units
  };

  // Only works out what the call means, from the state under the lock; on_call runs the handler
  // later, without the lock. An empty request means there is nothing to do, and the client still
  // gets a normal reply.
  request request_locked(std::string_view method, GVariant *parameters) const {
    if (method == "Play") return {.button = media_button::play, .position = {}};
    if (method == "Pause") return {.button = media_button::pause, .position = {}};
    if (method == "Stop") return {.button = media_button::stop, .position = {}};
    if (method == "Next") return {.button = media_button::next, .position = {}};
    if (method == "Previous") return {.button = media_button::previous, .position = {}};
    // The system's own play/pause key sends the button that fits the state.
    if (method == "PlayPause")
      return {.button = m_state == media_playback::playing ? media_button::pause : media_button::play,
              .position = {}};
    const std::int64_t length = length_locked();
    if (method == "Seek") {
      gint64 offset = 0;
      g_variant_get(parameters, "(x)", &offset);
      // The offset is relative to the extrapolated position, and a target before the start becomes
      // 0. At 30 s an offset of 5000000 gives 35000000 microseconds, handed on as 350000000 units
      // of 100 ns.
      const std::int64_t target = std::max<std::int64_t>(0, saturating_add(position_locked(), offset));
      // Seeking past the end acts like Next, as MPRIS specifies; landing exactly on the end is
      // still a seek. With an unknown length there is no end to pass.
      if (length > 0 && target > length) return {.button = media_button::next, .position = {}};
      return {.button = {}, .position = std::min(target, microseconds({max_media_seconds, 0})) * 10};
    }
    if (method == "SetPosition") {
      const gchar *track = nullptr;
      gint64 at = 0;
      // The & makes track borrow the string inside parameters, so it is not freed and is valid
      // only as long as parameters is.
      g_variant_get(parameters, "(&ox)", &track, &at);
      // A request for another track than the one shown, or outside it, is stale: ignored.
      if (track_id_locked() != track || at < 0 || (length > 0 && at > length)) return {};
      return {.button = {}, .position = std::min(at, microseconds({max_media_seconds, 0})) * 10};
    }
    return {};
  }

  static void on_call(GDBusConnection *, const gchar *, const gchar *, const gchar *interface,
                      const gchar *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                      gpointer data) {
    // The arguments' types were checked against the introspection data before this call.
    auto self = static_cast<std::weak_ptr<mpris_core> *>(data)->lock();
    if (!self) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the media controls are gone");
      return;
    }
    if (std::string_view(method) == "OpenUri") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                 "this player opens no addresses");
      return;
    }
    request r;
    media_handler handler;
    // Raise and Quit belong to the root interface, so they leave the request empty and get a plain
    // reply with no effect.
    if (std::string_view(interface) == player_interface) {
      const std::lock_guard lock(self->m_mutex);
      r = self->request_locked(method, parameters);
      // The handler is copied so that it can run after the lock is released. It may then call
      // set_playback or set_metadata, which would deadlock if the mutex were still held.
      handler = self->m_handler;
    }
    // The reply goes out before the handler runs, so a slow handler does not keep the client
    // waiting, and the client does not learn how it went.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (r.button && handler.on_button) handler.on_button(*r.button);
    if (r.position && handler.on_seek) handler.on_seek(*r.position);
  }

  const media_transport_options m_options;
  glib::object_ptr<GDBusConnection> m_bus;
  // Has to stay declared after m_options: members are initialised in declaration order, and this
  // one is computed from m_options.identifier.
  const std::string m_element;
  guint m_root_object = 0, m_object = 0;
  mutable std::mutex m_mutex;  // everything below
  media_handler m_handler;
  std::optional<media_metadata> m_metadata;
  std::uint64_t m_track = 0;
  media_playback m_state = media_playback::stopped;
  std::int64_t m_position_us = 0;
  std::chrono::steady_clock::time_point m_position_at{};
};

// The object handed to the front end. It is separate from the core because a bus call in progress
// may hold the core a little longer; destroying this one withdraws the objects from the bus
// straight away.
class mpris_controls final : public media_transport_controls {
public:
  explicit mpris_controls(std::shared_ptr<mpris_core> core) : m_core(std::move(core)) {}
  ~mpris_controls() override { m_core->stop(); }
  mpris_controls(const mpris_controls &) = delete;
  mpris_controls &operator=(const mpris_controls &) = delete;

  result<> attach(media_handler handler) override { return m_core->attach(std::move(handler)); }
  result<> set_metadata(const media_metadata &metadata) override { return m_core->set_metadata(metadata); }
  result<> set_playback(media_playback state, media_time position) override {
    return m_core->set_playback(state, position);
  }

private:
  std::shared_ptr<mpris_core> m_core;
};

}  // namespace

// Only connects to the bus; the player is registered and named later, in attach. A failed
// connection is reported as unavailable, the same kind the failures of attach use.
result<std::unique_ptr<media_transport_controls>> create_media_transport_controls(
    const media_transport_options &options) {
  auto bus = session_bus::connect(options.bus_address, options.timeout);
  if (!bus) return std::unexpected(unavailable(std::move(bus.error())));
  return std::make_unique<mpris_controls>(std::make_shared<mpris_core>(options, std::move(*bus)));
}

}  // namespace platform
