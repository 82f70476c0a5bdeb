#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/error.hpp"

namespace app::offline {

// Why a step of the download path failed. The worker branches on the kind and the
// status code only; `message` exists for `other` and is never shown, logged or stored.
enum class download_error_kind {
  status,    // the server answered outside 2xx, a redirect was refused (its 3xx), or the
             // address failed the allowed-host rule (400); handled by status code
  network,   // no connection could be made, or a web page came back instead of media;
             // the worker waits for the network
  other,     // read time-out, protocol or body error, file or container error; retried
  no_space,  // the disk is full or too full for the file; the playlist pauses
};

struct download_error {
  download_error_kind kind = download_error_kind::other;
  std::uint16_t status = 0;  // for `status` only
  std::string message;       // for `other` only

  [[nodiscard]] static download_error from_status(std::uint16_t code) {
    return {.kind = download_error_kind::status, .status = code, .message = {}};
  }
  [[nodiscard]] static download_error network() { return {.kind = download_error_kind::network, .status = 0, .message = {}}; }
  [[nodiscard]] static download_error other(std::string text) {
    return {.kind = download_error_kind::other, .status = 0, .message = std::move(text)};
  }
  [[nodiscard]] static download_error no_space() { return {.kind = download_error_kind::no_space, .status = 0, .message = {}}; }

  friend bool operator==(const download_error &, const download_error &) = default;
};

template <class T = void>
using download_result = std::expected<T, download_error>;

// A failed file operation of the download path. A full disk is recognised by this
// system's codes (ENOSPC, EDQUOT); every other failure becomes `other` with its text.
[[nodiscard]] download_error download_error_from_io(const platform::error &e);

}  // namespace app::offline
