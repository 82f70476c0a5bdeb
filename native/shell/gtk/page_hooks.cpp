// Hooks for what a page leaves behind when it is replaced or its window goes.
#include <fmt/format.h>

#include <chrono>
#include <deque>

#include "app_impl.hpp"
#include "shell/log.hpp"

namespace shell {

builder &builder::on_page_reset(page_reset_hook hook) {
  m_items->page_resets.push_back(std::move(hook));
  return *this;
}

void app::impl::page_reset(const std::string &label) {
  for (auto &hook : items.page_resets) hook(*self, label);
}

}  // namespace shell

namespace shell {
namespace {

// A web process that ends under a page (a crash, the memory limit, or the session bus going
// away, which ends the engine's processes that speak to it) leaves the window blank and every
// command unanswered. The page is loaded again, unless it keeps dying: more than three ends
// within a minute leave it as it is.
struct web_process_watch {
  app::impl *impl;
  std::string label;
  std::deque<std::chrono::steady_clock::time_point> ends;
};

void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto *watch = static_cast<web_process_watch *>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto now = std::chrono::steady_clock::now();
  while (!watch->ends.empty() && now - watch->ends.front() > std::chrono::minutes(1)) watch->ends.pop_front();
  watch->ends.push_back(now);
  const char *why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "its memory limit" : "a crash";
  if (watch->ends.size() > 3) {
    log(log_level::error, "shell",
        fmt::format("the page of window {} ended again ({}); it is not loaded again", watch->label, why));
    return;
  }
  log(log_level::warn, "shell",
      fmt::format("the page of window {} ended ({}); loading it again", watch->label, why));
  webkit_web_view_reload(view);
}

}  // namespace

void app::impl::watch_web_process(webview_record &rec) {
  g_signal_connect_data(
      rec.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
      new web_process_watch{.impl = this, .label = rec.label, .ends = {}},
      [](gpointer data, GClosure *) { delete static_cast<web_process_watch *>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace shell
