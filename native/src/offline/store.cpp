/*
 * Opens one account's download store on disk and gives out references to the store that is
 * current. An open goes through the base folder, the older files, the subfolders, the key, the
 * index and the download client, and starts the downloader last; the first failure ends it with
 * its text. Opening leaves the slot alone; `replace` swaps the new store in. Readers copy the
 * slot's pointer under its lock, so a replaced store lives on until its last user lets go. The
 * account gate is a separate lock that a coroutine can wait for without blocking its thread.
 */
#include "offline/store.hpp"

#include <openssl/crypto.h>
#include <asio/any_io_executor.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>

#include "config/context.hpp"
#include "logging.hpp"
#include "offline/ids.hpp"
#include "offline/index/index.hpp"
#include "platform/free_space.hpp"
#include "platform/hex.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace app::offline {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "app_lib::offline";

// The six items of the older layout, in the order they move; the index goes last, so
// an adoption cut short is taken up again at the next open.
constexpr std::array<std::string_view, 6> adopted_items = {
    "master.key", "tracks", "images", "index.sqlite-wal", "index.sqlite-shm", "index.sqlite"};

// Whether the object can be queried at all; a failure to query counts as absent.
bool can_query(const fs::path &path) {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link still counts as present.
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// Any error gives false, and so does a link to a directory; the caller removes the path on true.
bool is_empty_directory(const fs::path &path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec)) || ec) return false;
  fs::directory_iterator it(path, ec);
  return !ec && it == fs::directory_iterator();
}

// Another account's folder that already holds a store claims the older files.
bool another_account_blocks(const fs::path &accounts, const std::string &own_name) {
  std::error_code ec;
  fs::directory_iterator it(accounts, ec);
  // With no accounts folder yet the listing fails, and nobody blocks the adoption.
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    if (entry.filename().string() == own_name) continue;
    if (can_query(entry / "index.sqlite") || can_query(entry / "master.key")) return true;
  }
  return false;
}

std::string key_error_text(const master_key_error &e) {
  return display(e);
}

}  // namespace

// ---- the store ----------------------------------------------------------------------

OfflineStore::OfflineStore(std::string account_id, fs::path folder,
                           std::shared_ptr<shared_index> index_handle,
                           std::shared_ptr<Downloader> downloader_handle, const master_key &key)
    : account(std::move(account_id)),
      account_folder(std::move(folder)),
      index(std::move(index_handle)),
      downloader(std::move(downloader_handle)),
      m_key(key) {}

OfflineStore::~OfflineStore() {
  // A plain fill of memory about to be freed may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(m_key.data(), m_key.size());
}

// Returns a copy made under the lock: a later `set_key` does not change a key already handed out.
master_key OfflineStore::key() const {
  std::lock_guard lock(m_key_mutex);
  return m_key;
}

void OfflineStore::set_key(const master_key &key) {
  std::lock_guard lock(m_key_mutex);
  m_key = key;
}

// ---- the account gate ---------------------------------------------------------------

bool account_gate::try_acquire() {
  std::lock_guard lock(m_mutex);
  if (m_held) return false;
  m_held = true;
  return true;
}

asio::awaitable<bool> account_gate::acquire() {
  for (;;) {
    // Register before testing, so a release in between wakes this wait.
    auto registration = m_released.register_wait();
    // A release wakes every waiter but only one gets the permit; the others go round and register
    // again. There is no queue, so the order of arrival decides nothing.
    if (try_acquire()) co_return true;
    if (!co_await m_released.wait(registration)) co_return false;
  }
}

void account_gate::release() {
  {
    // The permit is given back and the mutex freed before the wake-up, so a woken waiter can find
    // the gate free.
    std::lock_guard lock(m_mutex);
    m_held = false;
  }
  m_released.notify_all();
}

// ---- Offline ------------------------------------------------------------------------

std::shared_ptr<OfflineStore> Offline::current() {
  std::lock_guard lock(slot_mutex);
  return slot;
}

bool Offline::current_account_is(std::string_view account) {
  std::lock_guard lock(slot_mutex);
  return slot && slot->account == account;
}

std::shared_ptr<OfflineStore> Offline::replace(std::shared_ptr<OfflineStore> store) {
  std::lock_guard lock(slot_mutex);
  // The old store leaves through the return value, so if this was its last reference, its
  // destructor runs in the caller and not under the slot's lock.
  std::swap(slot, store);
  return store;
}

std::string_view offline_event_name(const OfflineEvent &event) noexcept {
  // The cases follow the order of the variant's alternatives (state, need-urls, track); reordering
  // those would change the names without a compile error.
  switch (event.value.index()) {
    case 0:
      return "offline://state";
    case 1:
      return "offline://need-urls";
    default:
      return "offline://track";
  }
}

store_environment system_store_environment(shell::app &app, downloader_executors executors) {
  std::vector<std::string> domains;
  const auto &values = app_config::build_values();
  // A missing or non-array value leaves the list empty, and entries that are not strings are
  // skipped.
  if (auto it = values.find("media_domains"); it != values.end() && it->is_array())
    for (const auto &d : *it)
      if (d.is_string()) domains.push_back(d.get<std::string>());
  shell::app *handle = &app;
  return store_environment{
      .folders = &platform::system_known_folders(),
      .protection = &platform::system_data_protection(),
      .random = &platform::system_random(),
      .executors = std::move(executors),
      .client = {.allowed_domains = std::move(domains), .test_resolve = {}, .test_ca_file = {}},
      .event_sink =
          [handle](const OfflineEvent &event) {
            try {
              handle->emit(std::string(offline_event_name(event)),
                           shell::raw_json(serialize_offline_event(event)));
            } catch (...) {
              // An event nobody can receive is dropped.
            }
          },
      .free_space = [](const fs::path &folder) { return platform::free_bytes_available(folder); },
  };
}

// ---- folders ------------------------------------------------------------------------

std::string account_folder_name(std::string_view account) {
  // Every byte becomes two digits, so "ab1" gives "u616231". Different ids get different folders
  // even where file names ignore case ("A" is 41, "a" is 61), and no character of the id reaches
  // the path as it is.
  return "u" +
         platform::to_hex(std::span(reinterpret_cast<const std::uint8_t *>(account.data()), account.size()));
}

store_result<fs::path> offline_base_folder(platform::known_folders &folders) {
  auto local = folders.local_app_data();
  if (!local) return std::unexpected(std::string("unknown path"));
  return *local / "DoderiZirir" / "offline";
}

store_result<> adopt_older_layout(const fs::path &base, const fs::path &account_folder) {
  // Because the index moves last, one still in the base folder means that adoption has not begun
  // or was cut short; one in the account's folder means there is nothing left to adopt.
  if (!can_query(base / "index.sqlite") || can_query(account_folder / "index.sqlite")) return {};
  // Taken before the folder is created below. An existing folder may hold the first part of an
  // interrupted adoption, so other accounts are only looked at when it is missing.
  const bool folder_missing = !can_query(account_folder);
  if (folder_missing && another_account_blocks(base / "accounts", account_folder.filename().string()))
    return {};

  std::error_code ec;
  fs::create_directories(account_folder, ec);
  if (ec) return std::unexpected(fmt::format("offline-adopt: {}", ec.message()));

  for (const std::string_view item : adopted_items) {
    const fs::path from = base / item;
    const fs::path to = account_folder / item;
    // Skips what never existed or was moved earlier: after a stop behind "tracks", the next run
    // passes over "master.key" and "tracks" and goes on with "images".
    if (!can_query(from)) continue;
    // An empty directory holds nothing to lose and would only be in the way of the rename.
    if (is_empty_directory(to)) {
      std::error_code ignored;
      fs::remove(to, ignored);
    }
    // Checked first because a rename can replace an existing file without an error.
    if (can_query(to)) return std::unexpected(fmt::format("offline-adopt: {} is in both places", item));
    fs::rename(from, to, ec);
    if (ec) {
      logging::log(logging::level::warn, log_target,
                   fmt::format("offline: could not move {} into the account's folder ({}); trying again at "
                               "the next open",
                               item, ec.message()));
      return std::unexpected(fmt::format("offline-adopt: {}", ec.message()));
    }
  }
  return {};
}

// ---- the open -----------------------------------------------------------------------

namespace {

// Only an unusable key leads to a fresh start. Every other error is returned with the folder
// untouched, so a passing failure does not cost the stored downloads.
store_result<master_key> load_key(const store_environment &env, const fs::path &folder) {
  const fs::path key_path = folder / "master.key";
  auto key = load_or_create_master_key(key_path, *env.protection, *env.random);
  if (key) return *key;
  if (key.error().kind != master_key_error_kind::unusable)
    return std::unexpected(key_error_text(key.error()));
  logging::log(
      logging::level::warn, log_target,
      fmt::format("offline key unreadable ({}); starting the download store afresh", key.error().message));
  if (auto cleared = clear_for_fresh_start(folder); !cleared) return std::unexpected(cleared.error());
  // The second try is the last: whatever error it gives is returned, so the folder is cleared at
  // most once per open.
  key = load_or_create_master_key(key_path, *env.protection, *env.random);
  if (!key) return std::unexpected(key_error_text(key.error()));
  return *key;
}

}  // namespace

store_result<std::shared_ptr<OfflineStore>> open_store(const store_environment &env,
                                                       const std::string &account) {
  auto base = offline_base_folder(*env.folders);
  if (!base) return std::unexpected(base.error());
  const fs::path folder = *base / "accounts" / account_folder_name(account);

  // Must come before the subfolders and the key are made. Otherwise the account's folder would
  // already exist, which skips the check for other accounts, and a new "master.key" would collide
  // with the older one.
  if (auto adopted = adopt_older_layout(*base, folder); !adopted) return std::unexpected(adopted.error());

  for (const char *sub : {"tracks", "images"}) {
    std::error_code ec;
    fs::create_directories(folder / sub, ec);
    if (ec) return std::unexpected(ec.message());
  }

  auto key = load_key(env, folder);
  if (!key) return std::unexpected(key.error());
  // Wipes this function's copy of the key on every way out, errors included. The return value is
  // complete by then, so the store has its own copy.
  struct key_wipe {
    master_key &key;
    ~key_wipe() { OPENSSL_cleanse(key.data(), key.size()); }
  } wipe{*key};

  auto connection = open_index(folder / "index.sqlite");
  if (!connection) return std::unexpected(connection.error());
  // The downloader and the store share this one object, and with it the connection.
  auto index = std::make_shared<shared_index>();
  index->connection = std::move(*connection);

  auto client = build_download_client(env.client);
  if (!client) return std::unexpected(client.error());

  // Started after every step that can return an error, so a failed open leaves no downloader
  // behind.
  auto downloader = start_downloader(
      DownloaderOptions{
          .account_folder = folder,
          .fetcher = std::move(*client),
          .sleeper = make_timer_sleeper(),
          .event_sink = env.event_sink,
          .free_space_probe = env.free_space,
          .index = index,
          .master_key = *key,
      },
      env.executors);
  return std::make_shared<OfflineStore>(account, folder, std::move(index), std::move(downloader), *key);
}

store_result<std::shared_ptr<OfflineStore>> open_store(shell::app &app, const std::string &account) {
  const auto offline = app.state<Offline>();
  if (!offline) return std::unexpected(std::string("offline-unavailable"));
  return open_store(offline->environment, account);
}

store_result<std::shared_ptr<OfflineStore>> offline_store(shell::app &app) {
  const auto offline = app.state<Offline>();
  if (!offline) return std::unexpected(std::string("offline-unavailable"));
  auto store = offline->current();
  if (!store) return std::unexpected(std::string("offline-unavailable"));
  return store;
}

std::optional<fs::path> offline_root(shell::app &app) {
  const auto offline = app.state<Offline>();
  if (!offline) return std::nullopt;
  // The path is copied while the lock is held; no reference to the store is taken.
  std::lock_guard lock(offline->slot_mutex);
  if (!offline->slot) return std::nullopt;
  return offline->slot->account_folder;
}

// One bad id refuses the whole request; an empty track list passes.
store_result<> validate_ids(std::string_view playlist_id, std::span<const TrackMeta> tracks) {
  if (!valid_id(playlist_id)) return std::unexpected(std::string("invalid-id"));
  for (const auto &track : tracks)
    if (!valid_id(track.id)) return std::unexpected(std::string("invalid-id"));
  return {};
}

}  // namespace app::offline
