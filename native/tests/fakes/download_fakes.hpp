#pragma once
// Test fakes of the download path: a scripted HttpFetch, a recording Sleeper, a
// scripted random source and an event recorder.

#include <asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/run_async.hpp"
#include "offline/downloader/downloader.hpp"
#include "offline/records.hpp"
#include "platform/random.hpp"

namespace fakes {

// One scripted answer: its head, its body in pieces, then the end or a failure.
struct answer {
  std::uint16_t status = 200;
  std::optional<std::uint64_t> length;  // the declared length
  app::offline::PartialRange range = app::offline::PartialRange::not_partial();
  std::optional<std::string> validator;
  std::vector<std::vector<std::uint8_t>> pieces;
  std::optional<app::offline::DownloadError> fail_after;  // after the pieces
  bool stall = false;  // after the pieces, wait until the read is cancelled
  std::function<void()> on_stall;
};

class scripted_response final : public app::offline::DownloadResponse {
public:
  explicit scripted_response(answer a) : m_answer(std::move(a)) {}
  std::uint16_t status() const override { return m_answer.status; }
  std::optional<std::uint64_t> content_length() const override { return m_answer.length; }
  const app::offline::PartialRange &partial_range() const override { return m_answer.range; }
  std::optional<std::string> validator() const override { return m_answer.validator; }
  asio::awaitable<app::offline::download_result<std::optional<std::vector<std::uint8_t>>>> next_chunk()
      override {
    if (m_next < m_answer.pieces.size()) co_return m_answer.pieces[m_next++];
    if (m_answer.fail_after) co_return std::unexpected(*m_answer.fail_after);
    if (m_answer.stall) {
      if (m_answer.on_stall) m_answer.on_stall();
      co_await test::delay(std::chrono::minutes(10));
      co_return std::unexpected(app::offline::DownloadError::other("stalled"));
    }
    co_return std::nullopt;
  }

private:
  answer m_answer;
  std::size_t m_next = 0;
};

using fetch_result = app::offline::download_result<answer>;

// Answers every fetch from `script` (called with the request) and records the requests.
class scripted_fetch final : public app::offline::HttpFetch {
public:
  std::function<fetch_result(const app::offline::fetch_request &)> script;

  asio::awaitable<app::offline::download_result<std::unique_ptr<app::offline::DownloadResponse>>> get_from(
      app::offline::fetch_request request) override {
    fetch_result r;
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    r = script(request);
    if (!r) co_return std::unexpected(r.error());
    co_return std::make_unique<scripted_response>(std::move(*r));
  }
  std::vector<app::offline::fetch_request> requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<app::offline::fetch_request> m_requests;
};

// Records every wait. A wait listed in `blocking` lasts until its await is cancelled;
// every other one completes at once as if the time had passed.
class recording_sleeper final : public app::offline::Sleeper {
public:
  std::function<bool(std::uint64_t)> blocking = [](std::uint64_t) { return false; };
  std::function<void(std::uint64_t)> on_sleep;

  asio::awaitable<bool> sleep(std::uint64_t ms) override {
    {
      std::lock_guard lock(m_mutex);
      m_slept.push_back(ms);
    }
    if (on_sleep) on_sleep(ms);
    if (blocking(ms)) {
      co_await test::delay(std::chrono::minutes(10));
      co_return false;
    }
    co_return true;
  }
  std::vector<std::uint64_t> slept() const {
    std::lock_guard lock(m_mutex);
    return m_slept;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::uint64_t> m_slept;
};

// Hands out the scripted bytes in order, then zeros.
class scripted_random final : public platform::random_source {
public:
  std::deque<std::uint8_t> bytes;
  void fill(std::span<std::uint8_t> out) override {
    std::lock_guard lock(m_mutex);
    for (auto &b : out) {
      if (bytes.empty()) {
        b = 0;
      } else {
        b = bytes.front();
        bytes.pop_front();
      }
    }
  }

private:
  std::mutex m_mutex;
};

// Collects the events a downloader sends, from any thread, and waits for them.
class event_recorder {
public:
  void operator()(const app::offline::OfflineEvent &e) {
    {
      std::lock_guard lock(m_mutex);
      m_events.push_back(e);
    }
    m_changed.notify_all();
  }
  // Each event as text: "state:<playlist>:<word>", "track:<track>:<word>", "need-urls:<playlist>".
  std::vector<std::string> texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto &e : m_events) out.push_back(text(e));
    return out;
  }
  // Waits until an event with this text has arrived.
  bool wait_for(const std::string &wanted, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
      for (const auto &e : m_events)
        if (text(e) == wanted) return true;
      return false;
    });
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  static std::string text(const app::offline::OfflineEvent &e) {
    using app::offline::OfflineEvent;
    if (auto *s = std::get_if<OfflineEvent::State>(&e.value)) return "state:" + s->playlist + ":" + s->status;
    if (auto *t = std::get_if<OfflineEvent::Track>(&e.value)) return "track:" + t->track + ":" + t->status;
    return "need-urls:" + std::get<OfflineEvent::NeedUrls>(e.value).playlist;
  }

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<app::offline::OfflineEvent> m_events;
};

// A whole answer for a body of `bytes` in pieces of `piece` bytes.
inline answer whole(const std::vector<std::uint8_t> &bytes, std::size_t piece = 65536,
                    std::optional<std::string> validator = {}) {
  answer a{.status = 200,
           .length = bytes.size(),
           .range = {},
           .validator = std::move(validator),
           .pieces = {},
           .fail_after = {},
           .stall = false,
           .on_stall = {}};
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    a.pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + piece)));
  }
  return a;
}

// A 206 answer carrying bytes `from`.. of `bytes`, with the given range as the server
// described it.
inline answer partial(const std::vector<std::uint8_t> &bytes, std::uint64_t from,
                      app::offline::PartialRange range) {
  std::vector<std::uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
  answer a = whole(rest);
  a.status = 206;
  a.range = range;
  return a;
}

}  // namespace fakes
