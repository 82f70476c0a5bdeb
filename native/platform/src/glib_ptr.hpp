#pragma once

#include <gio/gio.h>

#include <memory>

namespace platform::glib {

// Owning pointers for the GLib objects the stand-ins hold, so no path forgets an unref.
struct object_deleter {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <class T>
using object_ptr = std::unique_ptr<T, object_deleter>;

struct variant_deleter {
  void operator()(GVariant *v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using variant_ptr = std::unique_ptr<GVariant, variant_deleter>;

struct error_deleter {
  void operator()(GError *e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using error_ptr = std::unique_ptr<GError, error_deleter>;

struct node_info_deleter {
  void operator()(GDBusNodeInfo *n) const {
    if (n != nullptr) g_dbus_node_info_unref(n);
  }
};
using node_info_ptr = std::unique_ptr<GDBusNodeInfo, node_info_deleter>;

}  // namespace platform::glib
