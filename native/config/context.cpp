/*
 * Turns the JSON text compiled into the program into the shell::context that start-up uses. The
 * text is parsed once into a shared constant document, and both public functions read from it: one
 * hands out its "build" part by reference, the other copies the rest field by field into a fresh
 * context. Required keys are read with at(), which throws when they are missing, while optional
 * window settings fall back to defaults.
 */
#include "config/context.hpp"

#include <regex>
#include <stdexcept>

#include "config/generated.hpp"

namespace app_config {

using nlohmann::json;

namespace {

const json &resolved() {
  // Parsed on the first call, with concurrent first callers waiting for it. If parsing throws,
  // nothing is kept and the next call parses again.
  static const json value = json::parse(generated::context_json);
  return value;
}

shell::window_config read_window(const json &w) {
  shell::window_config c;
  c.label = w.at("label");
  c.url = w.at("url");
  c.title = w.value("title", "");
  // The member's own initial value is the fallback, so defaults stay defined in
  // shell::window_config. A key that is present with the wrong type, null included, still throws.
  c.create = w.value("create", c.create);
  c.width = w.value("width", c.width);
  c.height = w.value("height", c.height);
  // Unlike value(), this takes an explicit null as "not set", the same as an absent key.
  const auto optional = [&w](const char *key) -> std::optional<double> {
    if (!w.contains(key) || w[key].is_null()) return std::nullopt;
    return w[key].get<double>();
  };
  c.min_width = optional("min_width");
  c.min_height = optional("min_height");
  c.max_width = optional("max_width");
  c.max_height = optional("max_height");
  c.x = optional("x");
  c.y = optional("y");
  c.visible = w.value("visible", c.visible);
  c.decorations = w.value("decorations", c.decorations);
  c.center = w.value("center", c.center);
  c.resizable = w.value("resizable", c.resizable);
  c.always_on_top = w.value("always_on_top", c.always_on_top);
  c.prevent_overflow = w.value("prevent_overflow", c.prevent_overflow);
  c.drag_drop = w.value("drag_drop", c.drag_drop);
  if (w.contains("background")) {
    const auto &b = w["background"];
    c.background = shell::window_config::rgba{b.at(0).get<std::uint8_t>(), b.at(1).get<std::uint8_t>(),
                                              b.at(2).get<std::uint8_t>(), b.at(3).get<std::uint8_t>()};
  }
  c.additional_browser_args = w.value("additional_browser_args", "");
  return c;
}

}  // namespace

const json &build_values() {
  return resolved().at("build");
}

shell::context build_app_context() {
  try {
    const json &r = resolved();
    shell::context ctx;
    ctx.product_name = r.at("product_name");
    ctx.version = r.at("version");
    static const std::regex semver(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$)");
    // "1.2.3-beta.1" matches; "1.2" and "01.2.3" do not. This exception is no json::exception, so
    // it passes the handler below unchanged.
    if (!std::regex_match(ctx.version, semver))
      throw std::runtime_error("the version " + ctx.version + " is not a semantic version");
    ctx.identifier = r.at("identifier");
    ctx.description = r.at("description");
    ctx.authors = r.at("authors");
    for (const auto &w : r.at("windows")) ctx.windows.push_back(read_window(w));
    for (const auto &d : r.at("csp")) {
      // The first element names the directive and the rest are its sources: ["img-src", "a", "b"]
      // gives "img-src" with {"a", "b"}.
      std::vector<std::string> sources(d.begin() + 1, d.end());
      ctx.csp.emplace_back(d.at(0).get<std::string>(), std::move(sources));
    }
    ctx.script_hashes = r.at("script_hashes").get<std::vector<std::string>>();
    ctx.inline_script_hashes =
        r.at("inline_script_hashes").get<std::map<std::string, std::vector<std::string>>>();
    ctx.plugins = r.at("plugins");
    const auto &p = r.at("permissions");
    for (const auto &[name, grants] : p.at("commands").items()) {
      auto &list = ctx.permissions.commands[name];
      for (const auto &g : grants) {
        shell::grant grant{.window = g.at("window"), .scope = std::nullopt};
        if (g.contains("scope")) grant.scope = g["scope"].get<int>();
        list.push_back(std::move(grant));
      }
    }
    for (const auto &[id, scope] : p.at("scopes").items()) {
      shell::url_scope s;
      for (const auto &u : scope.at("allow")) s.allow.push_back(u.at("url"));
      for (const auto &u : scope.at("deny")) s.deny.push_back(u.at("url"));
      // JSON object keys are text, so "7" becomes 7, the integer form that grant.scope uses.
      ctx.permissions.scopes.emplace(std::stoi(id), std::move(s));
    }
    for (const auto &name : p.at("known")) ctx.permissions.known.insert(name.get<std::string>());
    ctx.assets = generated::assets;
    // A table whose first entry has an empty key counts as having no assets.
    if (!ctx.assets.empty() && ctx.assets.front().key.empty()) ctx.assets = {};
    return ctx;
  } catch (const json::exception &e) {
    throw std::runtime_error(std::string("the generated context does not read: ") + e.what());
  }
}

}  // namespace app_config
