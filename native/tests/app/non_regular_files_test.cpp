#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "device_identity.hpp"
#include "fakes/platform_fakes.hpp"
#include "offline/crypto/container.hpp"
#include "offline/crypto/master_key.hpp"
#include "offline/protocol.hpp"
#include "platform/credential_store.hpp"
#include "platform/data_protection.hpp"
#include "state_store.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
namespace off = app::offline;

// A FIFO (or a device) put where one of the local stores keeps a file must be refused at
// once: an open for reading would otherwise wait for a writer for ever, on the main
// thread for `device_id` and under the open-track cache's lock for the media protocol.
TEST(NonRegularFiles, AreRefusedWithoutWaitingWhereverAStoreReadsOne) {
  test::temp_dir dir;
  fakes::known_folders folders;
  folders.roaming = dir / "roaming";
  fakes::data_protection sealing;
  const off::master_key key{};
  test::seeded_random random(5);

  struct row {
    const char *name;
    fs::path file;               // where the FIFO goes
    std::function<bool()> read;  // true when the read was refused
  } const cases[] = {
      {"state file", dir / "state" / "settings.json",
       [&] { return !app::state_store::read_state(dir / "state", "settings").has_value(); }},
      {"device.json", dir / "roaming" / "DoderiZirir" / "device.json",
       [&] { return !app::device_identity::read_device_id(folders).has_value(); }},
      {"stored tokens", dir / "credentials.json",
       [&] {
         auto store =
             platform::make_file_credential_store({.file = dir / "credentials.json", .protection = &sealing});
         return !store->read("session.DoderiZirir").has_value();
       }},
      {"tokens' protection key", dir / "keys" / "user.key",
       [&] {
         platform::file_data_protection protection((dir / "keys" / "user.key").string());
         const std::uint8_t plain[] = {1, 2, 3};
         return !protection.protect(plain).has_value();
       }},
      {"track file", dir / "account" / "tracks" / "t.trx",
       [&] {
         off::open_track_cache cache;
         const auto answer = off::build_trx_response(dir / "account", key, cache, "/track/t", std::nullopt);
         return answer.status == 404 && cache.entries.empty();
       }},
      {"cover file", dir / "account" / "images" / "t",
       [&] {
         off::open_track_cache cache;
         return off::build_trx_response(dir / "account", key, cache, "/image/t", std::nullopt).status == 404;
       }},
      {"partial track file", dir / "account" / "tracks" / "p.trx.part",
       [&] { return !off::probe_track_file(dir / "account" / "tracks" / "p.trx.part", key).has_value(); }},
      {"master key", dir / "account" / "master.key",
       [&] {
         return !off::load_or_create_master_key(dir / "account" / "master.key", sealing, random).has_value();
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    bool refused = false;
    EXPECT_TRUE(test::returns_beside_fifo(c.file, [&] { refused = c.read(); }));
    EXPECT_TRUE(refused);
  }

  // A device reads as an endless or an empty file: neither is the store's content.
  fs::create_directories(dir / "devices");
  fs::create_symlink("/dev/null", dir / "devices" / "volume.json");
  const auto state = app::state_store::read_state(dir / "devices", "volume");
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "not a regular file");
  fs::remove(dir / "roaming" / "DoderiZirir" / "device.json");
  fs::create_symlink("/dev/null", dir / "roaming" / "DoderiZirir" / "device.json");
  const auto device = app::device_identity::read_device_id(folders);
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error(), "not a regular file");
}
