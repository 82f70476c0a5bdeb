// Runs the real program under the test's X server with its own home and a page script
// (the test build's DZ_TEST_SCRIPT); the script reports console lines "E2E {json}".
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support.hpp"

extern char **environ;

namespace e2e {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

inline const std::string program = std::string(APP_BINARY_DIR) + "/doderi-zirir";
// The same program built with the demo profile (test trees with APP_DEMO_PROGRAM).
inline const std::string demo_program = std::string(APP_BINARY_DIR) + "/doderi-zirir-demo";

// Shared by every script: invoke(), report() and a listener that reports the events the script
// itself listens to (the app's own page listens to others, such as window://resized).
inline constexpr const char *prelude = R"js(
const listened = new Set();
const invoke = async (cmd, args) => {
  if (cmd === 'plugin:event|listen') listened.add(args?.event);
  const r = JSON.parse(await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })));
  if ('ok' in r) return r.ok;
  throw r.err;
};
const report = (k, v) => console.log('E2E ' + JSON.stringify({ k, v }));
const attempt = async (cmd, args) => { try { return { ok: await invoke(cmd, args) }; } catch (e) { return { err: e }; } };
// The app's own page installs its dispatcher too: keep it, but see every event first.
let pageDispatch = null;
const seeEvent = (m) => { if (listened.has(m.event)) report('event', m); if (pageDispatch) pageDispatch(m); };
Object.defineProperty(window, '__shell_event', {
  configurable: true, get: () => seeEvent, set: (f) => { pageDispatch = f; },
});
)js";

// Runs a command-line tool to its end with `env` added to PATH and HOME: its exit code (128
// and the signal when a signal ended it) and what it wrote to its standard output.
inline std::pair<int, std::string> run_tool(std::vector<std::string> argv, std::vector<std::string> env) {
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PATH=", 0) == 0 || entry.rfind("HOME=", 0) == 0) env.push_back(entry);
  }
  int out[2];
  if (pipe(out) != 0) return {-1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char *> args, envp;
  for (auto &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char chunk[4096];
  ssize_t n;
  while (spawned == 0 && (n = read(out[0], chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  if (spawned != 0) return {-1, {}};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

// One run of the program with its own home; reports collected from its stdout.
class program_run {
public:
  // `env` adds variables ("NAME=value") to the run's own; `binary` is `program` or
  // `demo_program`.
  program_run(const test::temp_dir &home, const std::string &script, std::vector<std::string> args,
              std::vector<std::string> env = {}, const std::string &binary = program) {
    const fs::path script_path = home / fmt_name();
    std::ofstream(script_path) << prelude << script;
    std::vector<std::string> env_text = {
        "HOME=" + home.path().string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "DZ_TEST_SCRIPT=" + script_path.string(),
    };
    env_text.insert(env_text.end(), env.begin(), env.end());
    for (char **e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("XAUTHORITY=", 0) == 0 ||
          entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0 ||
          entry.rfind("PATH=", 0) == 0)
        env_text.push_back(entry);
    }
    args.insert(args.begin(), binary);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The engine writes the pages' console lines to standard error.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    m_reader = std::thread([this, fd = out[0]] {
      std::string buffer;
      char chunk[4096];
      ssize_t n;
      while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        buffer.append(chunk, static_cast<std::size_t>(n));
        {
          const std::lock_guard lock(m_mutex);
          m_output.append(chunk, static_cast<std::size_t>(n));
        }
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
          const std::string line = buffer.substr(0, nl);
          buffer.erase(0, nl + 1);
          const auto at = line.find("E2E ");
          if (at == std::string::npos) continue;
          try {
            auto message = json::parse(line.substr(at + 4));
            const std::lock_guard lock(m_mutex);
            m_reports.push_back(std::move(message));
          } catch (const json::exception &) {
          }
          m_changed.notify_all();
        }
      }
      close(fd);
      // The output ended: the program (and every process that shared its output) is gone,
      // so no report will come and the waits stop here.
      const std::lock_guard lock(m_mutex);
      m_ended = true;
      m_changed.notify_all();
    });
  }

  ~program_run() {
    terminate();
    if (m_reader.joinable()) m_reader.join();
  }

  // Sends SIGTERM and waits for the end (SIGKILL after `patience`): the wait status, or
  // none when the program had to be killed or had ended already.
  std::optional<int> terminate(std::chrono::seconds patience = 30s) {
    if (m_pid <= 0) return std::nullopt;
    const pid_t pid = std::exchange(m_pid, -1);
    kill(pid, SIGTERM);
    int status = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + patience;
         std::chrono::steady_clock::now() < deadline;) {
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(20ms);  // polling another process's end
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
  }

  // Waits for the program to end by itself: its wait status, or none when it is still
  // running after `timeout`.
  std::optional<int> wait_exit(std::chrono::seconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    int status = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline;) {
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return status;
      }
      std::this_thread::sleep_for(20ms);  // polling another process's end
    }
    return std::nullopt;
  }

  // Everything the program wrote to its standard output and error so far.
  std::string output() {
    const std::lock_guard lock(m_mutex);
    return m_output;
  }

  // The value of the first report named `key`, waiting up to `timeout`.
  std::optional<json> wait_for(const std::string &key, std::chrono::seconds timeout = 60s) {
    std::unique_lock lock(m_mutex);
    std::optional<json> found;
    m_changed.wait_for(lock, timeout, [&] {
      for (const auto &r : m_reports)
        if (r.at("k") == key) {
          found = r.at("v");
          return true;
        }
      return m_ended;
    });
    return found;
  }

  // Every report named `key` so far.
  std::vector<json> all(const std::string &key) {
    const std::lock_guard lock(m_mutex);
    std::vector<json> out;
    for (const auto &r : m_reports)
      if (r.at("k") == key) out.push_back(r.at("v"));
    return out;
  }

  // Whether the program is still running (not exited, not killed by a signal).
  bool alive() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == 0) return true;
    if (done == m_pid) m_pid = -1;
    return false;
  }

  // Waits until `count` reports named `key` exist.
  bool wait_count(const std::string &key, std::size_t count, std::chrono::seconds timeout = 30s) {
    std::unique_lock lock(m_mutex);
    std::size_t n = 0;
    m_changed.wait_for(lock, timeout, [&] {
      n = 0;
      for (const auto &r : m_reports) n += r.at("k") == key ? 1 : 0;
      return n >= count || m_ended;
    });
    return n >= count;
  }

private:
  static std::string fmt_name() {
    static int n = 0;
    return "driver-" + std::to_string(++n) + ".js";
  }
  pid_t m_pid = -1;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<json> m_reports;
  std::string m_output;
  bool m_ended = false;
};

}  // namespace e2e
