#pragma once
// Internal to the downloader's .cpp files: pulls in Asio's awaitable operators.

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <optional>

#include "offline/downloader/downloader.hpp"

namespace app::offline {

// Runs one operation of the download path so that the downloader's cancel signal cuts
// it short at once: none when it was cancelled (or the playlist was already
// interrupted, in which case the operation never starts), else its result. The wait is
// registered before the flag is read, so a cancellation in between is not lost;
// dropping the operation on cancellation ends a request in flight.
template <class T>
asio::awaitable<std::optional<T>> until_cancelled(Downloader &d, asio::awaitable<T> operation) {
  using namespace asio::experimental::awaitable_operators;
  signal_registration registration = d.cancel_signal.register_wait();
  if (d.interrupt.load()) co_return std::nullopt;
  auto cancelled = d.cancel_signal.wait(registration);
  auto raced = co_await (std::move(cancelled) || std::move(operation));
  if (raced.index() == 0) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<1>(raced)));
}

}  // namespace app::offline
