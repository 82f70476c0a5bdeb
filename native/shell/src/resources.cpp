/*
 * Holds shared objects under numeric ids for the windows that own them. Every access takes the
 * mutex, and an id works only together with the window it was added for.
 */
#include "shell/resources.hpp"

namespace shell {

std::uint32_t resource_table::add_erased(std::string window, std::type_index type,
                                         std::shared_ptr<void> value) {
  const std::lock_guard lock(m_mutex);
  // Ids are never reused within a run, so a stale id cannot reach a newer object.
  const std::uint32_t rid = m_next++;
  m_entries.emplace(rid, entry{.window = std::move(window), .type = type, .value = std::move(value)});
  return rid;
}

// A wrong window, a wrong type and an unknown id all give null. The caller gets its own reference,
// so the object outlives a close that comes meanwhile.
std::shared_ptr<void> resource_table::get_erased(std::string_view window, std::type_index type,
                                                 std::uint32_t rid) const {
  const std::lock_guard lock(m_mutex);
  const auto it = m_entries.find(rid);
  if (it == m_entries.end() || it->second.window != window || it->second.type != type) return nullptr;
  return it->second.value;
}

bool resource_table::close(std::string_view window, std::uint32_t rid) {
  // Declared outside the locked block so that a destructor that calls back into the table can't
  // deadlock.
  std::shared_ptr<void> dropped;
  {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(rid);
    if (it == m_entries.end() || it->second.window != window) return false;
    dropped = std::move(it->second.value);
    m_entries.erase(it);
  }
  return true;  // `dropped` goes here, outside the lock
}

std::size_t resource_table::size() const {
  const std::lock_guard lock(m_mutex);
  return m_entries.size();
}

}  // namespace shell
