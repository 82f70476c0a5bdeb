// What the desktop integration asks of the shell beyond its windows' own commands: native
// window handles, the hide policy of a window with no way back, and delayed main-loop work.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <fmt/format.h>
#include <algorithm>

#include "app_impl.hpp"

namespace shell {

std::expected<std::uint64_t, std::string> app::native_window(std::string_view label) {
  auto *rec = m_impl->find(label);
  if (rec == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
  // A window configured hidden has no windowing-system window until it is realised; doing
  // so does not map it.
  gtk_widget_realize(GTK_WIDGET(rec->window));
  GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(rec->window));
  if (gdk == nullptr) return std::unexpected(fmt::format("window {} has no native handle", label));
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(gdk)) return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
#endif
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(gdk));
}

void app::minimise_instead_of_hiding(std::string_view label) {
  m_impl->minimise_on_hide.emplace(label);
}

void app::impl::hide_or_minimise(webview_record &rec) {
  if (minimise_on_hide.contains(rec.label)) {
    gtk_window_iconify(rec.window);
  } else {
    gtk_widget_hide(GTK_WIDGET(rec.window));
  }
}

void app::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  struct timed {
    std::shared_ptr<main_poster> poster;
    std::function<void()> work;
  };
  const auto ms = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
  // The timer hands the work to the poster when it fires, so work due after the app has
  // closed its poster is dropped like any late post.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        auto *item = static_cast<timed *>(data);
        item->poster->post(std::move(item->work));
        return G_SOURCE_REMOVE;
      },
      new timed{m_impl->poster, std::move(work)}, [](gpointer data) { delete static_cast<timed *>(data); });
}

}  // namespace shell
