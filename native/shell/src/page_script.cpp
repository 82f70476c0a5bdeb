/*
 * Builds the JavaScript that tells a page its window label and the system information, and turns
 * certain clicks and title bar drags into commands for the native side. page_script puts both
 * values ahead of the fixed body and wraps everything in one function, so `send` doesn't become a
 * global of the page.
 */
#include "shell/page_script.hpp"

#include <fmt/format.h>

namespace shell {

namespace {

constexpr std::string_view body = R"js(
  const send = (cmd, args) =>
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args: args || {} }));

  // Links that would open a new window (target "_blank", Ctrl or Shift held) go to the
  // user's browser; handlers that already cancelled the click keep it.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!link) return;
    const url = new URL(link.href, document.baseURI);
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    send('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });

  // Pages without a native title bar mark the areas that move the window.
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-shell-drag-region]')) return;
    if (e.target.closest('button, a, input, select, textarea, [data-shell-no-drag]')) return;
    e.preventDefault();
    send(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging').catch(() => {});
  });
)js";

}  // namespace

std::string page_script(std::string_view window_label, const nlohmann::json &os_info) {
  const nlohmann::json meta = {{"window", window_label}, {"webview", window_label}};
  const auto dump = [](const nlohmann::json &v) {
    // Escapes every non-ASCII character and replaces invalid UTF-8, which would otherwise make
    // dump throw.
    return v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  // The doubled braces are fmt's escape for single ones. The body goes in as an argument, so its
  // own braces are not read as placeholders. defineProperty leaves both properties read-only.
  return fmt::format(
      "(() => {{\n"
      "  Object.defineProperty(window, '__shell_meta', {{ value: Object.freeze({}) }});\n"
      "  Object.defineProperty(window, '__shell_os', {{ value: Object.freeze({}) }});\n"
      "{}}})();\n",
      dump(meta), dump(os_info), body);
}

}  // namespace shell
