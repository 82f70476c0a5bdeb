// Small app members that plugins outside the shell's core use: the page-held objects and
// the program that a restart starts.
#include "app_impl.hpp"

namespace shell {

resource_table &app::resources() {
  return m_impl->resources;
}

void app::set_restart_program(std::string program) {
  m_impl->restart_program = std::move(program);
}

}  // namespace shell
