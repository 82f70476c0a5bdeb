// The updater's plugin commands: each runs its network and disk work on a worker thread
// of its own and answers through the responder; offered updates are page-held objects.
#include <sys/stat.h>

#include <array>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/hex.hpp"
#include "platform/random.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/log.hpp"
#include "shell/updater.hpp"

namespace shell {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char *log_target = "updater";
constexpr const char *download_event = "updater://download";

// One offered update, shared by its page handle and the work running for it. The verified
// package is removed with it.
struct update_job {
  explicit update_job(update_offer o) : offer(std::move(o)) {}
  update_job(const update_job &) = delete;
  update_job &operator=(const update_job &) = delete;
  // The last owner runs this, so the package can be read without the lock. A worker holds its own
  // reference, so closing the page's handle mid-download defers the removal until that worker has
  // let go.
  ~update_job() {
    std::error_code ec;
    if (!package.empty()) fs::remove(package, ec);
  }
  // Const, so the worker and the page's thread read it without the mutex.
  const update_offer offer;
  // Atomic and outside the mutex because the cancel check polls it throughout a download.
  std::atomic<bool> released{false};
  std::mutex mutex;   // guards what follows
  // Set by take_job and cleared by release_busy. It stays set across both steps of a combined run,
  // so no other call can replace or install the package in between.
  bool busy = false;  // a download or install runs
  fs::path package;   // downloaded and verified, until installed or released
};

// What the page holds: releasing it cancels a running download.
struct update_handle {
  explicit update_handle(std::shared_ptr<update_job> j) : job(std::move(j)) {}
  update_handle(const update_handle &) = delete;
  update_handle &operator=(const update_handle &) = delete;
  // Only raises the flag and does not wait. A running download sees it through cancelled_for; an
  // install does not look at it and runs to its end.
  ~update_handle() { job->released = true; }
  std::shared_ptr<update_job> job;
};

// A missing date or body is sent as null, so the page finds the same keys in every offer.
json offer_json(std::uint32_t rid, const update_offer &offer) {
  return {{"rid", rid},
          {"currentVersion", offer.current_version},
          {"version", offer.version},
          {"date", offer.date ? json(*offer.date) : json(nullptr)},
          {"body", offer.body ? json(*offer.body) : json(nullptr)},
          {"rawJson", offer.raw}};
}

// Twelve random bytes give 96 bits, enough that package_file does not test whether the name is
// taken.
std::string random_name() {
  std::array<std::uint8_t, 12> bytes{};
  platform::system_random().fill(bytes);
  return platform::to_hex(bytes);
}

}  // namespace

// State shared by the commands and their workers. A command gets the client, then hands its work
// to spawn; the work reports through the reply it captured. Command closures share ownership of
// this object, while workers use a plain pointer to it, which holds because stop joins them before
// any member goes away.
struct updater_plugin::impl {
  explicit impl(updater_options o) : options(std::move(o)) {}
  impl(const impl &) = delete;
  impl &operator=(const impl &) = delete;
  ~impl() { stop(); }

  updater_options options;
  // Written under the mutex so that spawn cannot miss it, and read without it by the cancel checks
  // of running work.
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // guards what follows
  std::shared_ptr<const update_client> client;
  bool download_dir_ready = false;
  struct worker {
    std::thread thread;
    // Shared with the thread's closure, so the flag keeps its address when the vector moves its
    // elements or stop swaps them out.
    std::shared_ptr<std::atomic<bool>> done;
  };
  // A finished thread stays here until the next spawn or stop joins it.
  std::vector<worker> workers;

  // The client, built on first use from the context's settings. Main thread.
  std::expected<std::shared_ptr<const update_client>, std::string> client_for(app &a) {
    // A settings failure is returned but not stored, so the next command reads the settings again.
    // Once built, the client is kept and later calls share it.
    const std::lock_guard lock(mutex);
    if (client) return client;
    auto settings = read_updater_settings(a.ctx().plugins);
    if (!settings) return std::unexpected(settings.error());
    auto transport = options.transport;
    // A transport given in the options takes precedence; the proxy and CA file options are used
    // only for the curl transport built here.
    if (!transport) {
      update_transport_options curl;
      curl.proxy = options.proxy;
      curl.ca_file = options.ca_file;
      transport = make_curl_transport(std::move(curl));
    }
    client = std::make_shared<const update_client>(std::move(*settings), a.ctx().version, options.target,
                                                   std::move(transport), options.limits);
    return client;
  }

  // Runs `work` on a thread of its own; false once stopping.
  bool spawn(std::function<void()> work) {
    const std::lock_guard lock(mutex);
    // Tested under the same lock under which stop sets the flag. A worker is therefore either in
    // the list that stop joins or never started.
    if (stopping) return false;
    // Finished threads are joined before removal, because destroying a joinable std::thread ends
    // the process. The flag is the last thing a worker sets, so this join under the lock is short
    // and cannot wait on a worker that needs the same mutex.
    std::erase_if(workers, [](worker &w) {
      if (!*w.done) return false;
      w.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers.push_back(worker{.thread = std::thread([work = std::move(work), done] {
                               work();
                               *done = true;
                             }),
                             .done = done});
    return true;
  }

  // Makes running downloads and checks cancel, then blocks until every worker has returned. A
  // later call finds an empty list and returns at once.
  void stop() {
    std::vector<worker> running;
    {
      const std::lock_guard lock(mutex);
      stopping = true;
      running.swap(workers);
    }
    // Joined outside the lock: a worker may be about to enter package_file, which takes the same
    // mutex, and would otherwise deadlock with this thread.
    for (auto &w : running) w.thread.join();
  }

  // A fresh file for a package in the download folder (owner-only). Packages left there by
  // an earlier run are removed the first time.
  std::expected<fs::path, std::string> package_file() {
    const std::lock_guard lock(mutex);
    std::error_code ec;
    const fs::path &dir = options.download_dir;
    if (dir.empty()) return std::unexpected(std::string("the updater has no download folder"));
    // The cleanup runs once per object, before the first name is handed out, so it cannot delete a
    // package of this run. The flag is set only after the folder exists, so a failed creation is
    // tried again on the next download.
    if (!download_dir_ready) {
      fs::create_directories(dir, ec);
      if (ec) return std::unexpected(fmt::format("cannot create the download folder: {}", ec.message()));
      ::chmod(dir.c_str(), 0700);
      for (const auto &entry : fs::directory_iterator(dir, ec)) {
        std::error_code ignored;
        // Other files in the folder are kept, and one that cannot be removed does not stop the
        // download.
        if (entry.path().extension() == ".pkg") fs::remove(entry.path(), ignored);
      }
      download_dir_ready = true;
    }
    // Only the path is made here; no file is created yet.
    return dir / (random_name() + ".pkg");
  }

  // The closure keeps the job alive but not this object, so it must not be called after the object
  // is gone.
  std::function<bool()> cancelled_for(const std::shared_ptr<update_job> &job) {
    return [this, job] { return stopping.load() || job->released.load(); };
  }

  // Downloads and verifies; the events go to `window`. Worker thread.
  std::expected<void, std::string> download(app &a, const std::string &window, const json &channel,
                                            const std::shared_ptr<update_job> &job, const update_client &c) {
    auto file = package_file();
    if (!file) return std::unexpected(file.error());
    // Adds the page's channel to each message, so the page can match events to its call. For
    // channel 7 a chunk arrives as {"event":"Progress","data":{"chunkLength":4096},"channel":7}.
    const auto send = [&](json message) {
      if (channel.is_null()) return;
      message["channel"] = channel;
      a.emit_to(window, download_event, std::move(message));
    };
    download_progress progress{
        .started =
            [&](std::optional<std::uint64_t> length) {
              send({{"event", "Started"},
                    {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
            },
        .chunk =
            [&](std::uint64_t n) {
              send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
            },
    };
    auto done = c.download(job->offer, *file, progress, cancelled_for(job));
    if (!done) {
      // The flags, not the error text, decide whether this counts as a cancellation.
      if (job->released || stopping) return std::unexpected(std::string("the update download was cancelled"));
      return std::unexpected(fmt::format("the update could not be downloaded: {}", done.error()));
    }
    {
      // Reached only after a verified download. A repeated download replaces the earlier package
      // and deletes its file, while a failed one leaves the earlier package usable.
      const std::lock_guard lock(job->mutex);
      std::error_code ec;
      if (!job->package.empty()) fs::remove(job->package, ec);
      job->package = *file;
    }
    // Sent after the package is recorded, and before the command's own answer.
    send({{"event", "Finished"}});
    return {};
  }

  // Installs the verified package; the next restart starts it. Worker thread.
  std::expected<fs::path, std::string> install(const std::shared_ptr<update_job> &job,
                                               const update_client &c) {
    fs::path package;
    {
      // The path is copied so the lock is not held while the installer runs; the busy mark keeps
      // the package from changing meanwhile.
      const std::lock_guard lock(job->mutex);
      package = job->package;
    }
    if (package.empty()) return std::unexpected(std::string("the update has not been downloaded"));
    if (!options.installer) return std::unexpected(std::string("this program has no installer"));
    auto installed = options.installer->install(package, job->offer.version, c.settings().install_mode);
    if (!installed)
      return std::unexpected(
          fmt::format("the update could not be installed: {}", platform::os_error_text(installed.error())));
    const std::lock_guard lock(job->mutex);
    std::error_code ec;
    fs::remove(job->package, ec);
    // Cleared after success, so installing again needs a new download. After a failed install the
    // package stays and the install can be retried.
    job->package.clear();
    return installed->program;
  }
};

updater_plugin::~updater_plugin() {
  // Command closures may still hold the impl after this. Stopping it here makes their later spawns
  // fail instead of starting new threads.
  stop();
}

void updater_plugin::stop() {
  m_impl->stop();
}

namespace {

using plugin_impl = updater_plugin::impl;

// The update named by the call's `rid`, marked busy; a text when there is none or it is busy.
std::expected<std::shared_ptr<update_job>, std::string> take_job(app &a, const invocation &inv) {
  auto rid = arg(inv.args, "rid", inv.command);
  if (!rid) return std::unexpected(rid.error());
  // Accepts 0 to 4294967295. A value such as -1, 1.5 or 4294967296 is refused before the narrowing
  // below could turn it into another id.
  if (!(*rid)->is_number_unsigned() || (*rid)->get<std::uint64_t>() > UINT32_MAX)
    return std::unexpected(invalid_args("rid", inv.command, wrong_type(**rid, "u32")));
  auto handle = a.resources().get<update_handle>(inv.window, (*rid)->get<std::uint32_t>());
  if (!handle) return std::unexpected(fmt::format("no offered update has the id {}", (*rid)->dump()));
  const std::lock_guard lock(handle->job->mutex);
  // Test and mark happen under one lock, so of two calls for the same update only one gets the
  // job. Whoever receives it must call release_busy on every path.
  if (handle->job->busy)
    return std::unexpected(std::string("the update is already being downloaded or installed"));
  handle->job->busy = true;
  return handle->job;
}

void release_busy(const std::shared_ptr<update_job> &job) {
  const std::lock_guard lock(job->mutex);
  job->busy = false;
}

// The page's event channel: a number or a short text; null when the page wants no events.
std::expected<json, std::string> channel_arg(const invocation &inv) {
  const auto it = inv.args.find("channel");
  if (it == inv.args.end() || it->is_null()) return json(nullptr);
  // Negative integers pass, fractions do not. The text limit of 64 counts bytes, not characters.
  if (it->is_number_integer() || (it->is_string() && it->get<std::string>().size() <= 64)) return *it;
  return std::unexpected(invalid_args("channel", inv.command, wrong_type(*it, "a number or a short text")));
}

enum class steps { download, install, both };

// The job is taken last, after the other arguments are checked, so those rejections have no busy
// mark to undo.
void run_steps(const std::shared_ptr<plugin_impl> &self, app &a, invocation &inv, steps what) {
  auto client = self->client_for(a);
  if (!client) return inv.reply.reject(fmt::format("the updater is not configured: {}", client.error()));
  auto channel = channel_arg(inv);
  if (!channel) return inv.reply.reject(channel.error());
  auto job = take_job(a, inv);
  if (!job) return inv.reply.reject(job.error());
  // The worker gets a plain pointer on purpose: if it held the last shared reference, the impl's
  // destructor would run on the worker and try to join its own thread.
  plugin_impl *me = self.get();
  const bool started = me->spawn(
      [me, &a, window = inv.window, channel = *channel, job = *job, c = *client, reply = inv.reply, what] {
        if (what != steps::install) {
          if (auto loaded = me->download(a, window, channel, job, *c); !loaded) {
            log(log_level::warn, log_target, loaded.error());
            release_busy(job);
            return reply.reject(loaded.error());
          }
        }
        if (what == steps::download) {
          // The mark is cleared before the reply, so a page that calls install as soon as it hears
          // of the download is not told the update is busy.
          release_busy(job);
          return reply.resolve(nullptr);
        }
        auto installed = me->install(job, *c);
        release_busy(job);
        if (!installed) {
          log(log_level::warn, log_target, installed.error());
          return reply.reject(installed.error());
        }
        log(log_level::info, log_target,
            fmt::format("version {} installed at {}", job->offer.version, installed->string()));
        // The restart target is set on the main thread before the page hears of the install,
        // so a restart it asks for next starts the new version.
        a.post([&a, program = installed->string(), reply] {
          a.set_restart_program(program);
          reply.resolve(nullptr);
        });
      });
  // The worker never ran, so the mark set by take_job has to be undone here.
  if (!started) {
    release_busy(*job);
    inv.reply.reject("the updater is stopping");
  }
}

}  // namespace

std::shared_ptr<updater_plugin> register_updater(builder &b, updater_options options) {
  auto self = std::make_shared<plugin_impl>(std::move(options));
  b.command("plugin:updater|check", [self](app &a, invocation &inv, const url_scope *) {
    auto client = self->client_for(a);
    if (!client) return inv.reply.reject(fmt::format("the updater is not configured: {}", client.error()));
    plugin_impl *me = self.get();
    // A check needs no busy mark: each one makes its own job and handle, even when two of them
    // find the same version.
    const bool started = me->spawn([me, &a, window = inv.window, c = *client, reply = inv.reply] {
      auto offer = c->check([me] { return me->stopping.load(); });
      if (!offer) {
        log(log_level::warn, log_target, fmt::format("update check failed: {}", offer.error()));
        return reply.reject(fmt::format("the update check failed: {}", offer.error()));
      }
      // A successful check without an offer answers null, which the page can tell from a failure.
      if (!*offer) return reply.resolve(nullptr);
      // The offer is moved into the job, so the reply below reads it from there.
      auto job = std::make_shared<update_job>(std::move(**offer));
      const auto rid = a.resources().add(window, std::make_shared<update_handle>(job));
      reply.resolve(offer_json(rid, job->offer));
    });
    if (!started) inv.reply.reject("the updater is stopping");
  });
  b.command("plugin:updater|download",
            [self](app &a, invocation &inv, const url_scope *) { run_steps(self, a, inv, steps::download); });
  b.command("plugin:updater|install",
            [self](app &a, invocation &inv, const url_scope *) { run_steps(self, a, inv, steps::install); });
  b.command("plugin:updater|download_and_install",
            [self](app &a, invocation &inv, const url_scope *) { run_steps(self, a, inv, steps::both); });
  return std::make_shared<updater_plugin>(self);
}

}  // namespace shell
