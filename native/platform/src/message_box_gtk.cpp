#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/message_box.hpp"

namespace platform {
namespace {

struct pending_box {
  message_box_options options;
  std::mutex mutex;
  std::condition_variable closed_signal;
  bool closed = false;

  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    closed_signal.notify_all();
  }
};

GtkMessageType message_type(message_box_icon icon) {
  switch (icon) {
    case message_box_icon::information:
      return GTK_MESSAGE_INFO;
    case message_box_icon::warning:
      return GTK_MESSAGE_WARNING;
    case message_box_icon::error:
      return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog *dialog, gint, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*static_cast<std::shared_ptr<pending_box> *>(data))->close();
}

void release_box(gpointer data, GClosure *) {
  delete static_cast<std::shared_ptr<pending_box> *>(data);
}

// Runs on the GTK thread.
gboolean present_box(gpointer data) {
  auto &box = *static_cast<std::shared_ptr<pending_box> *>(data);
  const auto &o = box->options;
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(o.icon), GTK_BUTTONS_OK,
                                             "%s", o.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), o.caption.c_str());
  if (o.right_to_left) gtk_widget_set_direction(dialog, GTK_TEXT_DIR_RTL);
  if (o.topmost) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // The closure owns its own reference, so the box outlives whichever side finishes first.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new std::shared_ptr<pending_box>(box),
                        release_box, GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
  return G_SOURCE_REMOVE;
}

void release_request(gpointer data) {
  delete static_cast<std::shared_ptr<pending_box> *>(data);
}

class gtk_message_box final : public message_box {
public:
  void show(const message_box_options &options) override {
    // Before the shell has opened its display there is nobody to show the box to.
    if (gdk_display_get_default() == nullptr) {
      std::fprintf(stderr, "%s\n\n%s\n", options.caption.c_str(), options.text.c_str());
      return;
    }
    auto box = std::make_shared<pending_box>();
    box->options = options;
    GMainContext *context = g_main_context_default();
    const bool on_gui_thread = g_main_context_is_owner(context) != FALSE;
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, present_box,
                               new std::shared_ptr<pending_box>(box), release_request);
    if (on_gui_thread) return;  // waiting here would stop the loop that closes the box
    std::unique_lock lock(box->mutex);
    box->closed_signal.wait(lock, [&] { return box->closed; });
  }
};

}  // namespace

message_box &system_message_box() {
  static gtk_message_box box;
  return box;
}

}  // namespace platform
