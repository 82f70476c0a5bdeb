#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "offline/store.hpp"

// Disk usage, clearing and wiping of an open store, and the deletion of the files of
// tracks no stored playlist holds any more.
namespace app::offline {

// The bytes of the files directly in `folder` as its listing reports them; folders and
// symbolic links are skipped, nothing is opened. 0 when it cannot be listed. Blocking.
[[nodiscard]] std::uint64_t dir_size(const std::filesystem::path &folder);

// Cancels every stored playlist's download (discarding partial files), empties the index,
// closes the cached track files and deletes the files in "tracks" and "images".
// The key and the index file stay. Blocking. Errors: the index's text.
[[nodiscard]] store_result<> clear_store(OfflineStore &store);

// `clear_store`, then a new master key for the store and its downloader. The new key
// file is in place before the old one goes, so after a failure the old key in memory
// still matches the file. Blocking; the blocking pool. Errors: the index's text, the
// key's display text.
[[nodiscard]] store_result<> wipe_store(OfflineStore &store, platform::data_protection &protection,
                                        platform::random_source &random);

// Closes and deletes each track's finished and partial files and its cover; every
// failure, a missing file included, is ignored, and an id that breaks the id rule is
// skipped. Blocking.
void remove_track_files(OfflineStore &store, std::span<const std::string> ids);

}  // namespace app::offline
