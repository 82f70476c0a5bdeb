#pragma once
// Test helper: runs one coroutine to completion on a private io_context.

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace test {

// Runs `op` on a fresh io_context (with `threads` threads) and returns its value. Fails
// the test with an exception when it has not finished within `limit`: a hang is a fault.
template <class T>
T run_async(asio::awaitable<T> op, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T value) {
    if (e)
      failure = e;
    else
      out.emplace(std::move(value));
  });
  io.run_for(limit);
  if (failure) std::rethrow_exception(failure);
  if (!out) throw std::runtime_error("the operation did not finish in time");
  return std::move(*out);
}

// Completes after `ms` milliseconds of the run time's clock.
inline asio::awaitable<void> delay(std::chrono::milliseconds ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor, ms);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace test
