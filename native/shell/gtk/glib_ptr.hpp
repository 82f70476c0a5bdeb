#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace shell::gtk {

// Owning pointers for GLib objects and strings, so feature code never frees by hand.
struct g_object_deleter {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <class T>
using g_object_ptr = std::unique_ptr<T, g_object_deleter>;

struct g_free_deleter {
  void operator()(gpointer p) const { g_free(p); }
};
using g_str_ptr = std::unique_ptr<char, g_free_deleter>;

struct g_error_deleter {
  void operator()(GError *e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using g_error_ptr = std::unique_ptr<GError, g_error_deleter>;

struct g_bytes_deleter {
  void operator()(GBytes *b) const {
    if (b != nullptr) g_bytes_unref(b);
  }
};
using g_bytes_ptr = std::unique_ptr<GBytes, g_bytes_deleter>;

}  // namespace shell::gtk
