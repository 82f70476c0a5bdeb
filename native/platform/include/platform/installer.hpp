#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// How much of the system's installer the user sees. The installer of this machine shows
// nothing in any mode; the value is carried so that the modes stay one setting everywhere.
enum class install_mode {
  passive,   // progress only, no questions
  basic_ui,  // the installer's own simple pages
  quiet,     // nothing at all
};

struct installed_program {
  std::filesystem::path folder;   // where the version was put
  std::filesystem::path program;  // the program to start to bring that version up
};

// Puts an update package in place. It is handed only packages whose signature was
// verified; it trusts their contents, not their form (a package that would write outside
// its folder is refused all the same).
class installer {
public:
  virtual ~installer() = default;
  // Installs the package at `package` as `version`, which must be a plain version text
  // (digits, letters, ".", "-", "+"). Blocking: call it from a worker thread. The running
  // program is left untouched; the new version is what starts next. Errors: invalid_data
  // (the package or version is malformed, nothing was changed), disk_full, access_denied, io.
  [[nodiscard]] virtual result<installed_program> install(const std::filesystem::path &package,
                                                          std::string_view version, install_mode mode) = 0;
};

struct folder_installer_options {
  // The per-user folder that holds the installed versions, one folder each, and the
  // "current" link naming the newest.
  std::filesystem::path root;
  // The program inside a package (a path relative to the package's root).
  std::string program;
  // Limits against packages that unpack to more than any real one: entries, total bytes.
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_unpacked_bytes = 4ULL << 30;
};

// This machine's installer: a package is a gzip-compressed tar archive of the program's
// folder, unpacked into <root>/<version>/, after which <root>/current is replaced (in one
// rename) by a link to that folder. Versions other than the new one and the one this
// process runs from are removed; the running one goes at the next install, once the new
// version has started. Any thread; installs do not overlap.
[[nodiscard]] std::shared_ptr<installer> make_folder_installer(folder_installer_options options);

struct unpack_limits {
  std::uint64_t max_entries = 100'000;
  std::uint64_t max_unpacked_bytes = 4ULL << 30;
};

// Unpacks the gzip-compressed tar archive `archive` into the empty folder `into`.
// Accepts regular files, folders and symbolic links that stay inside `into`; refuses,
// with invalid_data naming the entry, absolute names, ".." components, hard links, links
// that lead outside, devices, pipes and sockets, duplicate names, and archives past the
// limits. Permission bits are kept without set-id bits or group and other write. On a
// refusal `into` may hold part of the archive: the caller removes it. Any thread.
[[nodiscard]] result<> unpack_package(const std::filesystem::path &archive, const std::filesystem::path &into,
                                      unpack_limits limits = {});

}  // namespace platform
