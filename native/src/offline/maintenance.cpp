#include "offline/maintenance.hpp"

#include <openssl/crypto.h>

#include <mutex>
#include <system_error>
#include <vector>

#include "offline/downloader/track_files.hpp"
#include "offline/ids.hpp"
#include "offline/index/index.hpp"
#include "offline/protocol.hpp"

namespace app::offline {

namespace fs = std::filesystem;

namespace {

// Deletes every entry of `folder` that is not a folder; subfolders stay.
void delete_files_in(const fs::path &folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    if (!it->is_directory(status_ec) || it->is_symlink(status_ec)) doomed.push_back(it->path());
  }
  for (const auto &path : doomed) {
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(path, ignored))) continue;
    fs::remove(path, ignored);
  }
}

}  // namespace

std::uint64_t dir_size(const fs::path &folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec || status.type() != fs::file_type::regular) continue;
    const auto size = it->file_size(entry_ec);
    if (!entry_ec) total += size;
  }
  return total;
}

store_result<> clear_store(OfflineStore &store) {
  std::vector<PlaylistSummary> playlists;
  {
    std::lock_guard lock(store.index->lock);
    auto listed = list_playlists(store.index->connection);
    if (!listed) return std::unexpected(listed.error());
    playlists = std::move(*listed);
  }
  for (const auto &playlist : playlists) cancel_playlist(*store.downloader, playlist.id, true);
  {
    std::lock_guard lock(store.index->lock);
    if (auto wiped = wipe_index(store.index->connection); !wiped) return std::unexpected(wiped.error());
  }
  close_all_open_files(store.open_tracks);
  delete_files_in(store.account_folder / "tracks");
  delete_files_in(store.account_folder / "images");
  return {};
}

store_result<> wipe_store(OfflineStore &store, platform::data_protection &protection,
                          platform::random_source &random) {
  if (auto cleared = clear_store(store); !cleared) return cleared;
  auto key = replace_master_key(store.account_folder / "master.key", protection, random);
  if (!key) return std::unexpected(display(key.error()));
  set_downloader_key(*store.downloader, *key);
  store.set_key(*key);
  OPENSSL_cleanse(key->data(), key->size());
  return {};
}

void remove_track_files(OfflineStore &store, std::span<const std::string> ids) {
  for (const auto &id : ids) {
    // The ids come back from the index, which an older layout or a hand edit may have
    // filled with anything: one that breaks the id rule ("../x", "") names no file of
    // ours, so no path is built from it.
    if (!valid_id(id)) continue;
    close_open_files_for_key(store.open_tracks, id);
    std::error_code ignored;
    fs::remove(track_file_path(store.account_folder, id), ignored);
    fs::remove(track_part_path(store.account_folder, id), ignored);
    // The validator belongs to the partial file and goes with it.
    fs::remove(track_validator_path(store.account_folder, id), ignored);
    fs::remove(store.account_folder / "images" / id, ignored);
  }
}

}  // namespace app::offline
