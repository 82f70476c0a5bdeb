#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "commands.hpp"
#include "offline/store.hpp"

// The front end's offline commands: opening and closing an account's store, handing over
// playlists, answering the worker's address requests, queue control, listings, usage and
// emptying the store. Every body runs as a task on the shared run time.
namespace app::offline {

struct account_switch_options {
  // The pause between two failed opens of one `offline_open_account`.
  std::chrono::milliseconds retry_delay{2000};
  // Opens one account's store; blocking, called on the blocking pool. Empty: `open_store`
  // with the environment of the managed `Offline`.
  std::function<store_result<std::shared_ptr<OfflineStore>>(const store_environment &, const std::string &)>
      open;
};

// Links the bodies of every offline command into `table`.
void install_offline_commands(command_table &table, account_switch_options options = {});

// Empties the slot; when it held a store, stops its downloader, waits for its worker to
// end and closes its open track files. Never fails. Only the holder of the account gate.
[[nodiscard]] asio::awaitable<void> stop_downloader(Offline &offline);

}  // namespace app::offline
