// The demo service (tools/demo-service) for one test: started on free ports with set-up's
// files (build/demo), ready once it has written its ready file, stopped with SIGTERM.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support.hpp"

extern char **environ;

namespace e2e {

class demo_service {
public:
  // `dir` holds the ready file and the service's output (service.log); `args` go to main.mjs.
  explicit demo_service(const test::temp_dir &dir, std::vector<std::string> args = {})
      : m_ready_file(dir / "ready.json"), m_log(dir / "service.log") {
    const std::filesystem::path repo = APP_REPO_DIR;
    std::vector<std::string> argv_text = {"node",         (repo / "tools/demo-service/main.mjs").string(),
                                          "--data-dir",   (repo / "build/demo").string(),
                                          "--ready-file", m_ready_file.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Waiting on another process's file: polled, with a deadline.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         m_pid > 0 && std::chrono::steady_clock::now() < deadline;) {
      std::error_code ec;
      if (std::filesystem::file_size(m_ready_file, ec) > 0 && !ec) {
        std::ifstream in(m_ready_file);
        m_info = nlohmann::json::parse(in, nullptr, false);
        if (!m_info.is_discarded()) break;
      }
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~demo_service() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }

  demo_service(const demo_service &) = delete;
  demo_service &operator=(const demo_service &) = delete;

  [[nodiscard]] bool ready() const { return m_pid > 0 && m_info.is_object(); }
  // The ready file: {proxy, control, hosts, ca}.
  [[nodiscard]] const nlohmann::json &info() const { return m_info; }
  // What the service wrote so far, for a failure's message.
  [[nodiscard]] std::string output() const {
    std::ifstream in(m_log);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The variables a demo build reads to reach the service.
  [[nodiscard]] std::vector<std::string> client_env() const {
    return {"DZ_DEMO_PROXY=" + m_info.value("proxy", ""), "DZ_DEMO_CA=" + m_info.value("ca", "")};
  }

private:
  std::filesystem::path m_ready_file, m_log;
  pid_t m_pid = -1;
  nlohmann::json m_info;
};

}  // namespace e2e
