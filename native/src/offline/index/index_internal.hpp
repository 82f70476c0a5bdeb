#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "offline/index/index.hpp"

// Helpers shared by the index's writers and queries.
namespace app::offline::detail {

// Forwards the error of a failed result.
template <class T>
[[nodiscard]] std::unexpected<std::string> forward(sqlite::result<T> &failed) {
  return std::unexpected(std::move(failed.error()));
}

// The first failure among a statement's bindings.
[[nodiscard]] inline sqlite::result<> all_bound(std::initializer_list<sqlite::result<>> results) {
  for (const auto &r : results) {
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

// Collects the first column of every row as text.
template <class Out>
[[nodiscard]] sqlite::result<Out> collect_ids(sqlite::statement &stmt) {
  Out ids;
  for (;;) {
    auto row = stmt.step();
    if (!row) return forward(row);
    if (!*row) break;
    auto id = stmt.text(0);
    if (!id) return forward(id);
    ids.insert(ids.end(), std::move(*id));
  }
  stmt.reset();
  return ids;
}

}  // namespace app::offline::detail
