// Hooks for what a page leaves behind when it is replaced or its window goes.
#include "app_impl.hpp"

namespace shell {

builder &builder::on_page_reset(page_reset_hook hook) {
  m_items->page_resets.push_back(std::move(hook));
  return *this;
}

void app::impl::page_reset(const std::string &label) {
  for (auto &hook : items.page_resets) hook(*self, label);
}

}  // namespace shell
