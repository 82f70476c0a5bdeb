#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// How long a reader waits for the main loop and the clipboard's owner. An owner that does
// not answer counts as a clipboard held open by another program.
constexpr auto answer_time = 2s;

// Counts owner changes of the clipboard; 0 until the count runs, and for good on a display
// that cannot report them, so every read then asks afresh. Touched on the main loop only,
// except the atomic.
std::atomic<std::uint32_t> g_sequence{0};
bool g_watching = false;

void on_owner_change(GtkClipboard *, GdkEvent *, gpointer) {
  std::uint32_t next = g_sequence.load() + 1;
  if (next == 0) next = 1;
  g_sequence.store(next);
}

// Main loop: starts counting on the first read.
void watch_owner_changes(GtkClipboard *board) {
  if (g_watching) return;
  g_watching = true;
  if (!gdk_display_supports_selection_notification(gdk_display_get_default())) return;
  g_signal_connect(board, "owner-change", G_CALLBACK(on_owner_change), nullptr);
  g_sequence.store(1);
}

// One read of the text, answered by the main loop.
struct text_request {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool failed = false;
  std::optional<std::string> text;

  void finish(bool failure, const char *received) {
    {
      const std::lock_guard lock(mutex);
      done = true;
      failed = failure;
      if (received != nullptr) text = received;
    }
    answered.notify_all();
  }
};

gboolean request_on_main(gpointer data) {
  auto *request = static_cast<std::shared_ptr<text_request> *>(data);
  GdkDisplay *display = gdk_display_get_default();
  if (display == nullptr) {
    (*request)->finish(true, nullptr);
    return G_SOURCE_REMOVE;
  }
  GtkClipboard *board = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  watch_owner_changes(board);
  gtk_clipboard_request_text(
      board,
      [](GtkClipboard *, const gchar *text, gpointer owned) {
        const std::unique_ptr<std::shared_ptr<text_request>> req(
            static_cast<std::shared_ptr<text_request> *>(owned));
        (*req)->finish(false, text);  // null: no text among the owner's formats
      },
      new std::shared_ptr<text_request>(*request));
  return G_SOURCE_REMOVE;
}

class gtk_clipboard final : public clipboard {
public:
  result<> open() override {
    // The main loop answers the request: waiting on it from there would never end.
    if (g_main_context_is_owner(g_main_context_default()))
      return std::unexpected(error{.kind = error_kind::unavailable,
                                   .message = "the clipboard cannot be read from the main loop"});
    auto request = std::make_shared<text_request>();
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT, request_on_main, new std::shared_ptr<text_request>(request),
        [](gpointer data) { delete static_cast<std::shared_ptr<text_request> *>(data); });
    std::unique_lock lock(request->mutex);
    if (!request->answered.wait_for(lock, answer_time, [&] { return request->done; }) || request->failed)
      return std::unexpected(
          error{.kind = error_kind::unavailable, .message = "the clipboard is not available"});
    const std::lock_guard own(m_mutex);
    m_open = true;
    m_text = std::move(request->text);
    return {};
  }

  void close() override {
    const std::lock_guard lock(m_mutex);
    m_open = false;
    m_text.reset();
  }

  std::uint32_t sequence_number() override { return g_sequence.load(); }

  bool is_format_available(clipboard_format format) override {
    const std::lock_guard lock(m_mutex);
    switch (format) {
      case clipboard_format::unicode_text:
        return m_open && m_text.has_value();
    }
    return false;
  }

  result<std::vector<std::uint8_t>> data(clipboard_format format) override {
    const std::lock_guard lock(m_mutex);
    switch (format) {
      case clipboard_format::unicode_text:
        if (!m_open)
          return std::unexpected(error{.kind = error_kind::io, .message = "the clipboard is not open"});
        if (!m_text) return std::unexpected(error{.kind = error_kind::not_found, .message = "no text"});
        return to_unicode_block(*m_text);
    }
    return std::unexpected(error{.kind = error_kind::not_found, .message = "no such format"});
  }

private:
  // The text as the system stores it: UTF-16 little-endian with a zero unit at the end.
  static std::vector<std::uint8_t> to_unicode_block(const std::string &utf8) {
    std::vector<std::uint8_t> out;
    glong units = 0;
    gunichar2 *wide =
        g_utf8_to_utf16(utf8.c_str(), static_cast<glong>(utf8.size()), nullptr, &units, nullptr);
    if (wide != nullptr) {
      out.reserve(static_cast<std::size_t>(units + 1) * 2);
      for (glong i = 0; i < units; ++i) {
        out.push_back(static_cast<std::uint8_t>(wide[i] & 0xFF));
        out.push_back(static_cast<std::uint8_t>(wide[i] >> 8));
      }
      g_free(wide);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
  }

  std::mutex m_mutex;
  bool m_open = false;
  std::optional<std::string> m_text;
};

}  // namespace

clipboard &system_clipboard() {
  static gtk_clipboard instance;
  return instance;
}

}  // namespace platform
