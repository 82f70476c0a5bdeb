#include "clipboard.hpp"

#include <algorithm>
#include <vector>

namespace app::clipboard {

namespace {

constexpr std::uint16_t unit_at(const std::vector<std::uint8_t> &block, std::size_t i) {
  return static_cast<std::uint16_t>(block[2 * i] | (block[2 * i + 1] << 8));
}

void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// `count` units of the block as UTF-8, each unpaired surrogate as U+FFFD.
std::string decode_lossy(const std::vector<std::uint8_t> &block, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit_at(block, i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t low = unit_at(block, i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u);
  }
  return out;
}

read text_of_open(platform::clipboard &board, read out) {
  if (!board.is_format_available(platform::clipboard_format::unicode_text)) {
    out.result = read::outcome::no_text;
    return out;
  }
  const auto block = board.data(platform::clipboard_format::unicode_text);
  if (!block) return out;  // failed
  if (block->size() <= 1) {
    out.result = read::outcome::no_text;
    return out;
  }
  // One unit past the limit tells a text that is too long from one that fits exactly.
  const std::size_t limit = std::min(block->size() / 2, max_units + 1);
  std::size_t count = 0;
  while (count < limit && unit_at(*block, count) != 0) ++count;
  if (count == 0 || count > max_units) {
    out.result = read::outcome::no_text;
    return out;
  }
  out.result = read::outcome::text;
  out.text = decode_lossy(*block, count);
  return out;
}

}  // namespace

read read_clipboard_text(platform::clipboard &board) {
  if (!board.open()) return read{};
  read out;
  out.sequence = board.sequence_number();
  out = text_of_open(board, out);
  board.close();
  return out;
}

std::optional<std::string> cache::read_text(platform::clipboard &board) {
  const std::lock_guard lock(m_mutex);
  const std::uint32_t now = board.sequence_number();
  if (now != 0 && m_read && now == m_sequence) return m_text;
  const read fresh = read_clipboard_text(board);
  if (fresh.result == read::outcome::failed) return std::nullopt;
  std::optional<std::string> answer;
  if (fresh.result == read::outcome::text) answer = fresh.text;
  if (fresh.sequence == 0) {
    m_read = false;
    m_text.reset();
  } else {
    m_read = true;
    m_sequence = fresh.sequence;
    m_text = answer;
  }
  return answer;
}

std::optional<std::string> read_clipboard_text_cached() {
  static cache process_cache;
  return process_cache.read_text(platform::system_clipboard());
}

command_result clipboard_text(const command_call &) {
  // Every failure, the job's own included, answers null: the page only offers a link.
  try {
    auto text = read_clipboard_text_cached();
    if (!text) return nlohmann::json(nullptr);
    return nlohmann::json(std::move(*text));
  } catch (...) {
    return nlohmann::json(nullptr);
  }
}

}  // namespace app::clipboard
