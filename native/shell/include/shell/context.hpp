#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// One window as the context describes it. Sizes and positions are logical pixels; every
// field left alone keeps the shell's default.
struct window_config {
  std::string label;
  std::string url;  // a page of the app's own assets, relative to its origin ("index.html#mini")
  std::string title;
  bool create = true;  // made when the event loop starts
  double width = 800;
  double height = 600;
  std::optional<double> min_width{}, min_height{}, max_width{}, max_height{};
  std::optional<double> x{}, y{};
  bool visible = true;
  bool decorations = true;
  bool center = false;
  bool resizable = true;
  bool always_on_top = false;
  bool prevent_overflow = false;  // kept inside the monitor's work area
  bool drag_drop = true;          // native file drag-and-drop into the page
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool skip_taskbar = false;
  struct rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
  };
  std::optional<rgba> background{};
  // The embedding browser's switches. This machine's engine has no command line: the shell
  // maps the autoplay switch to its own setting and ignores the rest.
  std::string additional_browser_args{};
};

// An image as straight RGBA pixels, row by row from the top, 4 bytes a pixel.
struct rgba_image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// One file of the built front end, Brotli-compressed.
struct embedded_asset {
  std::string_view key;                   // path with a leading "/"
  std::span<const unsigned char> packed;  // Brotli stream
  std::size_t size = 0;                   // bytes once unpacked
};

struct grant {
  std::string window;  // the one window label it is granted to
  std::optional<int> scope;
};

struct url_scope {
  std::vector<std::string> allow;  // URL patterns, "*" matching any run of characters
  std::vector<std::string> deny;
};

// The resolved permission set: which window may call which "plugin:" command.
struct permission_set {
  std::map<std::string, std::vector<grant>, std::less<>> commands;
  std::map<int, url_scope> scopes;
  std::set<std::string, std::less<>> known;  // every command of every area, granted or not
};

struct context {
  std::string product_name;
  std::string version;
  std::string identifier;  // per-user folders and the single-instance lock derive from it
  std::string description;
  std::string authors;
  std::vector<window_config> windows;
  // Content-security policy, directive by directive, before the per-response additions.
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;
  std::vector<std::string> script_hashes;  // "'sha256-…'", added to script-src of every page
  std::map<std::string, std::vector<std::string>> inline_script_hashes;  // per page
  nlohmann::json plugins = nlohmann::json::object();                     // per plugin settings
  permission_set permissions;
  std::span<const embedded_asset> assets;
  std::optional<rgba_image> default_icon;  // the windows' default icon, when there is one

  [[nodiscard]] const window_config *window(std::string_view label) const {
    for (const auto &w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }
};

}  // namespace shell
