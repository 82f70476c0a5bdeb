#include "fakes/desktop_fakes.hpp"

namespace fakes {

void clipboard::set_text(const std::u16string &text) {
  std::vector<std::uint8_t> block;
  for (const char16_t u : text) {
    // Low byte first: U+0645 is stored as 45 06.
    block.push_back(static_cast<std::uint8_t>(u & 0xFF));
    block.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  block.push_back(0);
  block.push_back(0);
  unicode_block = std::move(block);
  // A sequence of 0 stays 0, so a test that sets it keeps it across new texts.
  if (sequence != 0) ++sequence;
}

platform::result<> clipboard::open() {
  if (held_by_other)
    return std::unexpected(
        platform::error{.kind = platform::error_kind::access_denied, .message = "Access is denied."});
  // Refused opens are not counted, and close() counts only while open, so equal totals mean that
  // each open was closed.
  ++opens;
  is_open = true;
  return {};
}

void clipboard::close() {
  if (is_open) ++closes;
  is_open = false;
}

platform::result<std::vector<std::uint8_t>> clipboard::data(platform::clipboard_format) {
  if (!is_open || data_fails || !unicode_block)
    return std::unexpected(platform::error{.kind = platform::error_kind::io, .message = "no data"});
  return *unicode_block;
}

platform::result<> media_controls::attach(platform::media_handler h) {
  handler = std::move(h);
  return {};
}

platform::result<> media_controls::set_metadata(const platform::media_metadata &metadata) {
  // Recorded before any refusal, so count() includes refused calls.
  calls.push_back(call{.what = "metadata", .metadata = metadata});
  // With refuse_cover alone, the same metadata without its cover is accepted.
  if (refuse_metadata || (refuse_cover && metadata.cover))
    return std::unexpected(
        platform::error{.kind = platform::error_kind::io, .message = "refused", .code = 0});
  return {};
}

platform::result<> media_controls::set_playback(platform::media_playback state,
                                                platform::media_time position) {
  calls.push_back(call{.what = "playback", .state = state, .position = position});
  if (refuse_playback)
    return std::unexpected(platform::error{
        .kind = platform::error_kind::unavailable, .message = "the controls are gone", .code = 0});
  return {};
}

std::size_t media_controls::count(std::string_view what) const {
  std::size_t n = 0;
  for (const auto &c : calls) n += c.what == what ? 1 : 0;
  return n;
}

platform::result<> tray_icon::set_item_text(std::string_view id, std::string_view text) {
  texts.emplace_back(id, text);
  return {};
}

platform::icon_handle taskbar::create_icon(std::span<const std::uint8_t> png) {
  // The number advances on failures too: with {1} only the second icon fails.
  if (failing_icons.contains(m_made++)) return 0;
  return taskbar_standin::create_icon(png);
}

platform::result<> taskbar::add(platform::window_handle window,
                                std::span<const platform::thumb_button> buttons) {
  // Counts refused attempts as well, so retries show.
  ++adds;
  if (no_button_yet)
    return std::unexpected(
        platform::error{.kind = platform::error_kind::unavailable, .message = "no button", .code = 0});
  return taskbar_standin::add(window, buttons);
}

platform::result<> taskbar::update(platform::window_handle window,
                                   std::span<const platform::thumb_button> buttons) {
  ++updates;
  return taskbar_standin::update(window, buttons);
}

}  // namespace fakes
