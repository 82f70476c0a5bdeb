#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

namespace shell {

// Objects a page holds by number between calls (an offered update, say): a plugin adds the
// object and hands the page its id; the page gives it back with later calls and releases
// it with `plugin:resources|close` {rid}. An id belongs to the window that received it.
// Any thread; an object is destroyed outside the table's lock, so its destructor may call
// back into the table.
class resource_table {
public:
  template <class T>
  std::uint32_t add(std::string window, std::shared_ptr<T> value) {
    return add_erased(std::move(window), typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  // The object under `rid` when it belongs to `window` and is a T; null otherwise.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get(std::string_view window, std::uint32_t rid) const {
    return std::static_pointer_cast<T>(get_erased(window, typeid(T), rid));
  }
  // Drops the object; false when `window` holds no such id.
  bool close(std::string_view window, std::uint32_t rid);
  [[nodiscard]] std::size_t size() const;

private:
  struct entry {
    std::string window;
    std::type_index type;
    std::shared_ptr<void> value;
  };
  std::uint32_t add_erased(std::string window, std::type_index type, std::shared_ptr<void> value);
  [[nodiscard]] std::shared_ptr<void> get_erased(std::string_view window, std::type_index type,
                                                 std::uint32_t rid) const;

  mutable std::mutex m_mutex;
  std::map<std::uint32_t, entry> m_entries;
  std::uint32_t m_next = 1;
};

}  // namespace shell
