#pragma once

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "offline/crypto/container.hpp"
#include "offline/crypto/master_key.hpp"
#include "offline/downloader/downloader.hpp"
#include "offline/downloader/http.hpp"
#include "offline/downloader/signals.hpp"
#include "offline/downloader/worker.hpp"
#include "offline/records.hpp"
#include "platform/data_protection.hpp"
#include "platform/known_folders.hpp"
#include "platform/random.hpp"

namespace shell {
class app;
}

// The offline module's state: which account's store is open, and the store itself
// (index, downloader, open track files, master key) with its folders on disk.
namespace app::offline {

// One open track file of the media protocol's cache.
struct OpenTrack {
  std::string id;
  TrackReader reader;
};

// The open track files, oldest first, at most four. The lock is held for the whole of
// a track read, so closing entries waits for a read in progress.
struct open_track_cache {
  std::mutex lock;
  std::vector<OpenTrack> entries;  // under lock
};

// One open account. Lives as long as a reference to it: the slot's, and those of
// commands and media requests that took one.
struct OfflineStore {
  OfflineStore(std::string account_id, std::filesystem::path folder,
               std::shared_ptr<shared_index> index_handle, std::shared_ptr<Downloader> downloader_handle,
               const master_key &key);
  ~OfflineStore();  // wipes the key
  OfflineStore(const OfflineStore &) = delete;
  OfflineStore &operator=(const OfflineStore &) = delete;

  const std::string account;
  const std::filesystem::path account_folder;
  const std::shared_ptr<shared_index> index;
  const std::shared_ptr<Downloader> downloader;
  open_track_cache open_tracks;

  // The key copy the media protocol reads with; the wipe replaces it.
  [[nodiscard]] master_key key() const;
  void set_key(const master_key &key);

private:
  mutable std::mutex m_key_mutex;
  master_key m_key;  // under m_key_mutex
};

// An asynchronous lock with one permit: whoever acquires it holds it until `release`.
// A cancelled `acquire` completes at once with false and holds nothing. Any thread.
class account_gate {
public:
  [[nodiscard]] bool try_acquire();
  [[nodiscard]] asio::awaitable<bool> acquire();
  void release();

private:
  std::mutex m_mutex;
  bool m_held = false;  // under m_mutex
  wake_all_signal m_released;
};

// What opening a store needs from outside. Facilities are borrowed for the process's
// life; the executors must outlive every store opened with them.
struct store_environment {
  platform::known_folders *folders = nullptr;
  platform::data_protection *protection = nullptr;
  platform::random_source *random = nullptr;
  downloader_executors executors;
  download_client_options client;
  EventSink event_sink;
  FreeSpaceFn free_space;
};

// The module's managed state: the slot (the open store or none, under its ordinary
// lock, never held across a wait) and the account gate, taken before the slot's lock by
// whoever opens or closes an account.
struct Offline {
  explicit Offline(store_environment env) : environment(std::move(env)) {}

  const store_environment environment;
  std::mutex slot_mutex;
  std::shared_ptr<OfflineStore> slot;  // under slot_mutex
  account_gate gate;

  // The slot's reference, or none; the lock is held only for the copy.
  [[nodiscard]] std::shared_ptr<OfflineStore> current();
  // Whether the open store's account text is `account`, byte for byte; no reference
  // leaves the lock.
  [[nodiscard]] bool current_account_is(std::string_view account);
  // Puts `store` (or none) in the slot and hands back what was there.
  std::shared_ptr<OfflineStore> replace(std::shared_ptr<OfflineStore> store);
};

// The environment of the running program: the system's folders, data protection and
// random bytes, the build's media domains, events to every web view through `app`,
// which must outlive the stores. Main thread or any.
[[nodiscard]] store_environment system_store_environment(shell::app &app, downloader_executors executors);

template <class T = void>
using store_result = std::expected<T, std::string>;

// "u" and the hexadecimal digits of every byte of the id. Pure.
[[nodiscard]] std::string account_folder_name(std::string_view account);

// The offline base folder under the local application-data folder. Error: "unknown path".
[[nodiscard]] store_result<std::filesystem::path> offline_base_folder(platform::known_folders &folders);

// Moves the files of the older account-less layout from `base` into `account_folder`,
// when they are there and no other account claims them. Errors: "offline-adopt: ...".
// Blocking.
[[nodiscard]] store_result<> adopt_older_layout(const std::filesystem::path &base,
                                                const std::filesystem::path &account_folder);

// Opens (creating where needed) the account's store and starts its downloader. Blocking:
// the blocking pool only. Errors: the texts of the folders, the key, the index and the
// download client.
[[nodiscard]] store_result<std::shared_ptr<OfflineStore>> open_store(const store_environment &env,
                                                                     const std::string &account);
// The same with the environment of the managed `Offline` ("offline-unavailable" without).
[[nodiscard]] store_result<std::shared_ptr<OfflineStore>> open_store(shell::app &app,
                                                                     const std::string &account);

// A new reference to the open store, or "offline-unavailable". Any thread.
[[nodiscard]] store_result<std::shared_ptr<OfflineStore>> offline_store(shell::app &app);
// The open store's account folder, or none. Any thread.
[[nodiscard]] std::optional<std::filesystem::path> offline_root(shell::app &app);

// The playlist id, then every track id, against the id rule; "invalid-id" for the first
// that breaks it. Pure.
[[nodiscard]] store_result<> validate_ids(std::string_view playlist_id, std::span<const TrackMeta> tracks);

// The event name of an event's kind ("offline://state", "offline://need-urls",
// "offline://track"). Pure.
[[nodiscard]] std::string_view offline_event_name(const OfflineEvent &event) noexcept;

}  // namespace app::offline
