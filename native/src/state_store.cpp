#include "state_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "utf8.hpp"

namespace app::state_store {
namespace {

std::string io_text(int code) {
  return platform::os_error_text(platform::from_errno(code));
}

// Names the temporary files; only grows, shared by every save of the process.
std::atomic<std::uint64_t> g_write_number{0};
// Orders saves as the page issued them.
std::atomic<std::uint64_t> g_ticket{0};

// The newest ticket that reached each state file, so an overtaken save can step aside.
// Entries are few (one per state name) and live for the process.
struct commit_slot {
  std::mutex mutex;
  bool committed = false;
  std::uint64_t last = 0;
};

commit_slot &slot_for(const std::filesystem::path &target) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<commit_slot>> slots;
  std::lock_guard lock(mutex);
  auto &slot = slots[target.string()];
  if (!slot) slot = std::make_unique<commit_slot>();
  return *slot;
}

}  // namespace

result<std::filesystem::path> app_data_dir(platform::known_folders &folders) {
  auto roaming = folders.roaming_app_data();
  if (!roaming) return std::unexpected(std::string("unknown path"));
  return *roaming / "DoderiZirir";
}

result<std::filesystem::path> state_file_path(const std::filesystem::path &folder, std::string_view name) {
  const bool ok = !name.empty() &&
                  name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
  if (!ok) return std::unexpected(fmt::format("invalid state name: {}", name));
  return folder / fmt::format("{}.json", name);
}

result<std::optional<std::string>> read_state(const std::filesystem::path &folder, std::string_view name) {
  auto path = state_file_path(folder, name);
  if (!path) return std::unexpected(std::move(path.error()));
  auto read = platform::read_whole_file(*path);
  if (!read) {
    if (read.error().kind == platform::error_kind::not_found) return std::optional<std::string>();
    return std::unexpected(platform::os_error_text(read.error()));
  }
  std::string text = std::move(*read);
  if (!utf8::valid(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(text));
}

write_ticket next_write_ticket() {
  return write_ticket{g_ticket.fetch_add(1)};
}

result<> write_state(const std::filesystem::path &folder, std::string_view name, std::string_view text,
                     write_ticket ticket, const write_options &options) {
  auto target = state_file_path(folder, name);
  if (!target) return std::unexpected(std::move(target.error()));
  // The page's settings and queue are the user's alone: folders 0700, files 0600.
  if (auto made = platform::create_private_folders(folder); !made)
    return std::unexpected(platform::os_error_text(made.error()));

  const auto temp = folder / fmt::format("{}.json.{}.{}.tmp", name, ::getpid(), g_write_number.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(io_text(errno));
  int failure = 0;
  for (std::size_t done = 0; done < text.size() && failure == 0;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    if (n < 0 && errno != EINTR) failure = errno;
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) return std::unexpected(io_text(failure));
  if (options.before_rename) options.before_rename();

  commit_slot &slot = slot_for(*target);
  std::lock_guard lock(slot.mutex);
  if (slot.committed && ticket.value < slot.last) {
    // A save the page issued later is already in place; this one must not undo it.
    ::unlink(temp.c_str());
    return {};
  }
  if (::rename(temp.c_str(), target->c_str()) != 0) return std::unexpected(io_text(errno));
  slot.committed = true;
  slot.last = ticket.value;
  return {};
}

}  // namespace app::state_store
