#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/media_transport.hpp"
#include "platform/taskbar_buttons.hpp"
#include "platform/tray.hpp"

namespace fakes {

// A clipboard whose content, sequence number and open failure the test sets; counts opens.
class clipboard final : public platform::clipboard {
public:
  std::uint32_t sequence = 1;
  std::optional<std::vector<std::uint8_t>> unicode_block;  // none: no text format
  bool held_by_other = false;                              // open() fails
  bool data_fails = false;                                 // the format is listed, its data is not had
  int opens = 0;
  int closes = 0;
  bool is_open = false;

  // Sets a text as its UTF-16 block with the terminating zero unit, and changes the sequence.
  void set_text(const std::u16string &text);

  platform::result<> open() override;
  void close() override;
  std::uint32_t sequence_number() override { return sequence; }
  bool is_format_available(platform::clipboard_format) override { return unicode_block.has_value(); }
  platform::result<std::vector<std::uint8_t>> data(platform::clipboard_format) override;
};

// Media controls that record every call, in order, and refuse when told.
class media_controls final : public platform::media_transport_controls {
public:
  struct call {
    std::string what;  // "metadata" or "playback"
    platform::media_metadata metadata{};
    platform::media_playback state = platform::media_playback::stopped;
    platform::media_time position{};
  };
  std::vector<call> calls;
  std::optional<platform::media_handler> handler;
  bool refuse_cover = false;     // metadata with a cover fails
  bool refuse_metadata = false;  // every metadata fails
  bool refuse_playback = false;

  platform::result<> attach(platform::media_handler h) override;
  platform::result<> set_metadata(const platform::media_metadata &metadata) override;
  platform::result<> set_playback(platform::media_playback state, platform::media_time position) override;
  [[nodiscard]] std::size_t count(std::string_view what) const;
};

// A tray icon that records its texts.
class tray_icon final : public platform::tray_icon {
public:
  std::vector<std::pair<std::string, std::string>> texts;  // (id, text) for each change asked
  platform::result<> set_item_text(std::string_view id, std::string_view text) override;
};

// The taskbar stand-in with failures of its own: icons that cannot be made, and toolbars that
// cannot be added until the taskbar announces the window's button.
class taskbar final : public platform::taskbar_standin {
public:
  std::set<std::size_t> failing_icons;  // by the order of creation, from 0
  bool no_button_yet = false;           // adding fails while set
  int adds = 0, updates = 0;

  platform::icon_handle create_icon(std::span<const std::uint8_t> png) override;

protected:
  platform::result<> add(platform::window_handle window,
                         std::span<const platform::thumb_button> buttons) override;
  platform::result<> update(platform::window_handle window,
                            std::span<const platform::thumb_button> buttons) override;

private:
  std::size_t m_made = 0;
};

}  // namespace fakes
