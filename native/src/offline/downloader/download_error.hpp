#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/error.hpp"

namespace app::offline {

struct ContainerError;

// Why a step of the download path failed. The worker branches on the kind and the
// status code only; `message` exists for `Other` and is never shown, logged or stored.
struct DownloadError {
  enum class Kind {
    Status,   // the server answered outside 2xx, a redirect was refused (its 3xx), or the
              // address failed the allowed-host rule (400); handled by status code
    Network,  // no connection could be made, or a web page came back instead of media;
              // the worker waits for the network
    Other,    // read time-out, protocol or body error, file or container error; retried
    NoSpace,  // the disk is full or too full for the file; the playlist pauses
  };
  Kind kind = Kind::Other;
  std::uint16_t status = 0;  // for `Status` only
  std::string message;       // for `Other` only

  [[nodiscard]] static DownloadError status_code(std::uint16_t code) {
    return {.kind = Kind::Status, .status = code, .message = {}};
  }
  [[nodiscard]] static DownloadError network() { return {.kind = Kind::Network, .status = 0, .message = {}}; }
  [[nodiscard]] static DownloadError other(std::string text) {
    return {.kind = Kind::Other, .status = 0, .message = std::move(text)};
  }
  [[nodiscard]] static DownloadError no_space() {
    return {.kind = Kind::NoSpace, .status = 0, .message = {}};
  }

  friend bool operator==(const DownloadError &, const DownloadError &) = default;
};

template <class T = void>
using download_result = std::expected<T, DownloadError>;

// A failed file operation of the download path. A full disk is recognised by this
// system's codes (ENOSPC, EDQUOT); every other failure becomes `Other` with its text.
[[nodiscard]] DownloadError download_error_from_io(const platform::error &e);

}  // namespace app::offline
