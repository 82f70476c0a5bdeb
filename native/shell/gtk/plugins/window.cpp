// Window commands: each acts on the calling page's own window.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <functional>

#include "shell/args.hpp"
#include "shell/pixels.hpp"

#include "app_impl.hpp"
#include "plugins/builtin.hpp"

namespace shell::plugins {

using nlohmann::json;

namespace {

// The window a window command acts on: always the caller's own. The permission set grants
// window commands to a calling window and names no other window they may reach, so a
// `label` naming another window is refused; naming the caller's own is accepted, as the
// pages' script interface always sends it.
std::expected<webview_record *, std::string> target_window(app::impl &impl, const invocation &inv) {
  if (const auto it = inv.args.find("label"); it != inv.args.end() && !it->is_null()) {
    if (!it->is_string())
      return std::unexpected(invalid_args("label", inv.command, wrong_type(*it, "a string")));
    if (it->get_ref<const std::string &>() != inv.window)
      return std::unexpected(fmt::format("Command {} not allowed on another window ({})", inv.command,
                                         it->get_ref<const std::string &>()));
  }
  // The record is looked up afresh for each command, as the window may have been destroyed while
  // the call was on its way.
  auto *rec = impl.find(inv.window);
  if (rec == nullptr) return std::unexpected(std::string("window not found"));
  return rec;
}

// A number argument that must be finite; `fallback` when the key is missing.
double finite_arg(const invocation &inv, const char *key, double fallback) {
  const auto it = inv.args.find(key);
  // Only a missing key gives the fallback; an explicit null is not a number and is rejected. The
  // exceptions thrown here end in the catch of add_window, which turns them into the page's
  // rejection.
  if (it == inv.args.end()) return fallback;
  if (!it->is_number()) throw std::runtime_error(invalid_args(key, inv.command, wrong_type(*it, "f64")));
  const double value = it->get<double>();
  // A NaN would make every range comparison false and so look like a point outside all monitors;
  // it is reported as a bad argument instead.
  if (!std::isfinite(value))
    throw std::runtime_error(invalid_args(key, inv.command, invalid_value(*it, "a finite number")));
  return value;
}

// Describes a monitor to the page, or gives JSON null when there is none. GDK reports geometry and
// work area in logical pixels, and both are multiplied by the scale factor: 1920x1080 at scale 2
// is reported as 3840x2160.
json monitor_json(GdkMonitor *monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char *model = gdk_monitor_get_model(monitor);
  // The model may be unknown, and building a json string from a null pointer is not allowed, hence
  // the explicit null.
  return {{"name", model != nullptr ? json(model) : json(nullptr)},
          {"position", {{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
          {"size", {{"width", geometry.width * scale}, {"height", geometry.height * scale}}},
          {"workArea",
           {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
            {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
          {"scaleFactor", scale}};
}

using window_body = std::function<json(app::impl &, webview_record &, const invocation &)>;

}  // namespace

// Registers the window commands through add_window, which wraps each body in the same steps: find
// the caller's window, run the body, and resolve with the JSON it returns or reject with what it
// throws. A new command needs only a body that keeps to this.
void add_window_commands(command_map &commands) {
  const auto add = adder(commands);
  // A window command answering synchronously; argument failures reject with the reader's text.
  const auto add_window = [&add](const std::string &name, window_body body) {
    // The body is moved into the stored handler, because the handler runs long after this function
    // has returned; `add` is borrowed only while registering.
    add("plugin:window|" + name, [body = std::move(body)](app &a, invocation &inv, const url_scope *) {
      auto rec = target_window(a.internals(), inv);
      if (!rec) {
        inv.reply.reject(rec.error());
        return;
      }
      // The bodies have no error channel but exceptions, so this catch is what keeps a bad
      // argument from escaping into the event loop.
      try {
        inv.reply.resolve(body(a.internals(), **rec, inv));
      } catch (const std::exception &e) {
        inv.reply.reject(e.what());
      }
    });
  };
  // Turns the reader's error into an exception for add_window to catch. Handlers capture this
  // lambda by copy, since the local is gone when they run.
  const auto need_bool = [](const invocation &inv, const char *key) {
    auto value = bool_arg(inv.args, key, inv.command);
    if (!value) throw std::runtime_error(value.error());
    return *value;
  };

  add_window("minimize", [](auto &, auto &rec, auto &) {
    gtk_window_iconify(rec.window);
    return json(nullptr);
  });
  add_window("unminimize", [](auto &, auto &rec, auto &) {
    gtk_window_deiconify(rec.window);
    return json(nullptr);
  });
  add_window("maximize", [](auto &, auto &rec, auto &) {
    gtk_window_maximize(rec.window);
    return json(nullptr);
  });
  add_window("unmaximize", [](auto &, auto &rec, auto &) {
    gtk_window_unmaximize(rec.window);
    return json(nullptr);
  });
  const auto toggle = [](auto &, webview_record &rec, auto &) {
    // A maximized window may be restored even when it is not resizable; only the way up asks for a
    // resizable one. On a fixed-size window that is not maximized the command does nothing and
    // still resolves.
    if (gtk_window_is_maximized(rec.window)) {
      gtk_window_unmaximize(rec.window);
    } else if (gtk_window_get_resizable(rec.window)) {
      gtk_window_maximize(rec.window);
    }
    return json(nullptr);
  };
  // Both names share one handler, so they cannot drift apart.
  add_window("toggle_maximize", toggle);
  add_window("internal_toggle_maximize", toggle);
  add_window("show", [](auto &, auto &rec, auto &) {
    gtk_widget_show(GTK_WIDGET(rec.window));
    return json(nullptr);
  });
  add_window("hide", [](auto &, auto &rec, auto &) {
    gtk_widget_hide(GTK_WIDGET(rec.window));
    return json(nullptr);
  });
  add_window("set_focus", [](auto &, auto &rec, auto &) {
    // Presenting also shows a window that was hidden, so this does more than move the keyboard
    // focus.
    gtk_window_present(rec.window);
    return json(nullptr);
  });
  add_window("center", [](auto &, auto &rec, auto &) {
    // GTK repositions the window as soon as the centring constraint is set. Taking the constraint
    // off again leaves the window free; otherwise it would be centred anew with each change of
    // size.
    gtk_window_set_position(rec.window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(rec.window, GTK_WIN_POS_NONE);
    return json(nullptr);
  });
  add_window("close", [](app::impl &me, webview_record &rec, auto &) {
    // The page may be gone once this returns; answer first.
    me.self->post([&me, label = rec.label] {
      // The posted task carries the label and not `rec`: the window may be gone when it runs, and
      // a kept reference would dangle. If the lookup finds nothing, there is nothing left to
      // close.
      if (auto *r = me.find(label)) (void)me.request_close(*r);
    });
    return json(nullptr);
  });
  // Unlike close, this destroys the widget without going through request_close. It is posted for
  // the same reason: destroying the window inside the command would pull the record from under the
  // running handler.
  add_window("destroy", [](app::impl &me, webview_record &rec, auto &) {
    me.self->post([&me, label = rec.label] {
      if (auto *r = me.find(label)) gtk_widget_destroy(GTK_WIDGET(r->window));
    });
    return json(nullptr);
  });
  add_window("set_fullscreen", [need_bool](auto &, webview_record &rec, const invocation &inv) {
    if (need_bool(inv, "value")) {
      gtk_window_fullscreen(rec.window);
    } else {
      gtk_window_unfullscreen(rec.window);
    }
    return json(nullptr);
  });
  add_window("set_always_on_top", [need_bool](auto &, webview_record &rec, const invocation &inv) {
    // The flag is kept in the record because GTK 3 has a setter for keep-above but no getter;
    // is_always_on_top answers from here. A bad argument throws before the assignment, so the flag
    // and the window stay in step.
    rec.always_on_top = need_bool(inv, "value");
    gtk_window_set_keep_above(rec.window, rec.always_on_top);
    return json(nullptr);
  });
  add_window("set_size", [](auto &, webview_record &rec, const invocation &inv) {
    // {value: {width, height}} in logical pixels: finite numbers, clamped to what a window
    // can be.
    auto value = arg(inv.args, "value", inv.command);
    if (!value) throw std::runtime_error(value.error());
    const json &size = **value;
    // Gives null for each way a member can be unusable: `size` is no object, the key is missing,
    // or its value is no number. The pointers lead into the arguments, which outlive this call.
    const auto member = [&size](const char *key) -> const json * {
      if (!size.is_object()) return nullptr;
      const auto it = size.find(key);
      return it != size.end() && it->is_number() ? &*it : nullptr;
    };
    const json *width_value = member("width"), *height_value = member("height");
    if (width_value == nullptr || height_value == nullptr)
      throw std::runtime_error(
          invalid_args("value", inv.command, wrong_type(size, "a size {width, height}")));
    const auto width = window_extent(width_value->get<double>());
    const auto height = window_extent(height_value->get<double>());
    // An extent that could not be made from the number comes back empty, and the window is left as
    // it was, even if the other extent was good.
    if (!width || !height)
      throw std::runtime_error(invalid_args("value", inv.command,
                                            invalid_value(size, "a size {width, height} of finite numbers")));
    // GTK sizes a non-resizable window by what its content requests and disregards a plain resize,
    // so for such a window the new size has to be requested on the web view.
    if (!gtk_window_get_resizable(rec.window))
      gtk_widget_set_size_request(GTK_WIDGET(rec.view), *width, *height);
    gtk_window_resize(rec.window, *width, *height);
    return json(nullptr);
  });
  add_window("start_dragging", [](auto &, webview_record &rec, auto &) {
    GdkDisplay *display = gdk_display_get_default();
    GdkSeat *seat = gdk_display_get_default_seat(display);
    GdkDevice *pointer = gdk_seat_get_pointer(seat);
    int x = 0, y = 0;
    // The command arrives as a message and not as a GDK event, so the starting point of the drag
    // is asked of the pointer itself, in root coordinates.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The 1 is the primary mouse button, the one taken to be held down while dragging.
    gtk_window_begin_move_drag(rec.window, 1, x, y, GDK_CURRENT_TIME);
    return json(nullptr);
  });
  add_window("is_visible", [](auto &, auto &rec, auto &) {
    return json(gtk_widget_get_visible(GTK_WIDGET(rec.window)) != 0);
  });
  add_window("is_minimized", [](auto &, auto &rec, auto &) {
    // The GDK window does not exist until the widget is realized; until then the answer is false.
    GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(rec.window));
    return json(gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  });
  add_window("is_maximized",
             [](auto &, auto &rec, auto &) { return json(gtk_window_is_maximized(rec.window) != 0); });
  add_window("is_fullscreen", [](auto &, auto &rec, auto &) {
    GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(rec.window));
    // This reads the state GDK last heard of from the windowing system, so straight after
    // set_fullscreen it may still give the old answer.
    return json(gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  });
  add_window("is_focused",
             [](auto &, auto &rec, auto &) { return json(gtk_window_is_active(rec.window) != 0); });
  add_window("is_decorated",
             [](auto &, auto &rec, auto &) { return json(gtk_window_get_decorated(rec.window) != 0); });
  add_window("is_resizable",
             [](auto &, auto &rec, auto &) { return json(gtk_window_get_resizable(rec.window) != 0); });
  add_window("is_always_on_top", [](auto &, auto &rec, auto &) { return json(rec.always_on_top); });
  // This and the next two answer from the window's configuration, not from GTK.
  add_window("is_maximizable", [](auto &, auto &rec, auto &) { return json(rec.config.maximizable); });
  add_window("is_minimizable", [](auto &, auto &rec, auto &) { return json(rec.config.minimizable); });
  add_window("is_closable", [](auto &, auto &rec, auto &) { return json(rec.config.closable); });
  add_window("is_enabled", [](auto &, auto &rec, auto &) {
    return json(gtk_widget_get_sensitive(GTK_WIDGET(rec.window)) != 0);
  });
  add_window("title", [](auto &, auto &rec, auto &) { return json(gtk_window_get_title(rec.window)); });
  add_window("theme", [](auto &, auto &, auto &) { return json(nullptr); });
  add_window("scale_factor", [](auto &, auto &rec, auto &) {
    return json(gtk_widget_get_scale_factor(GTK_WIDGET(rec.window)));
  });
  // Sizes go out in physical pixels: 800x600 at scale 2 is answered as 1600x1200. set_size takes
  // logical ones, so a page must divide by scale_factor before it hands a size back.
  const auto size_of = [](auto &, webview_record &rec, auto &) {
    int width = 0, height = 0;
    gtk_window_get_size(rec.window, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(rec.window));
    return json{{"width", width * scale}, {"height", height * scale}};
  };
  add_window("inner_size", size_of);
  add_window("outer_size", size_of);
  const auto position_of = [](auto &, webview_record &rec, auto &) {
    int x = 0, y = 0;
    gtk_window_get_position(rec.window, &x, &y);
    // As with sizes, the logical position is multiplied by the window's scale: x = 100 at scale 2
    // is answered as 200.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(rec.window));
    return json{{"x", x * scale}, {"y", y * scale}};
  };
  add_window("inner_position", position_of);
  add_window("outer_position", position_of);
  // Lists the labels of all windows, although target_window lets the caller act on its own only.
  add_window("get_all_windows", [](app::impl &me, auto &, auto &) {
    json labels = json::array();
    for (const auto &[label, r] : me.windows) labels.push_back(label);
    return labels;
  });
  add_window("current_monitor", [](auto &, webview_record &rec, auto &) {
    GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(rec.window));
    GdkDisplay *display = gdk_display_get_default();
    // A window not yet realized is on no monitor, so the primary one stands in; if there is none
    // either, monitor_json answers null.
    return monitor_json(gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk)
                                       : gdk_display_get_primary_monitor(display));
  });
  add_window("primary_monitor", [](auto &, auto &, auto &) {
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
    // Some displays name no primary monitor, as under Wayland; the first monitor then stands in,
    // and with no monitors at all the answer is null.
    return monitor_json(monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0));
  });
  add_window("available_monitors", [](auto &, auto &, auto &) {
    GdkDisplay *display = gdk_display_get_default();
    json out = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
  });
  add_window("monitor_from_point", [](auto &, auto &, const invocation &inv) {
    // A coordinate left out counts as 0. Both are in physical pixels, the unit of the positions
    // monitor_json reports.
    const double x = finite_arg(inv, "x", 0), y = finite_arg(inv, "y", 0);
    GdkDisplay *display = gdk_display_get_default();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor *monitor = gdk_display_get_monitor(display, i);
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor, &geometry);
      const int scale = gdk_monitor_get_scale_factor(monitor);
      // The left and top edges belong to the monitor, the right and bottom ones do not, so
      // neighbours never both claim a point: with two 1920-wide monitors side by side at scale 1,
      // x = 1919 is on the first and x = 1920 on the second.
      if (x >= geometry.x * scale && x < (geometry.x + geometry.width) * scale && y >= geometry.y * scale &&
          y < (geometry.y + geometry.height) * scale)
        return monitor_json(monitor);
    }
    // The point lies on no monitor, for instance in a gap between monitors of different heights;
    // that is an answer, not an error.
    return json(nullptr);
  });
  add_window("cursor_position", [](auto &, auto &, auto &) {
    GdkDevice *pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return json{{"x", x}, {"y", y}};
  });
}

}  // namespace shell::plugins
