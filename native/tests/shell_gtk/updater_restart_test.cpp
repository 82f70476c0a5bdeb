// The updater from a real window's page: check, download with progress events, install,
// then `plugin:process|restart` starts the installed program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/https_server.hpp"
#include "fakes/update_fixtures.hpp"
#include "shell/updater.hpp"
#include "support.hpp"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Runs the driver to its end (or kills it after `limit`); answers its exit status and the
// "E2E {json}" lines it and the program it became printed.
std::pair<int, std::vector<json>> run_driver(std::vector<std::string> args, const test::temp_dir &home,
                                             std::chrono::seconds limit) {
  args.insert(args.begin(), UPDATER_DRIVER);
  std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string(),
                                  "XDG_RUNTIME_DIR=" + (home / "run").string()};
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    for (const char *keep : {"DISPLAY=", "XAUTHORITY=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "PATH="})
      if (entry.starts_with(keep)) env.push_back(entry);
  }
  int out[2];
  if (pipe(out) != 0) return {-1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return {-1, {}};
  }
  std::thread watchdog([pid, limit] {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (kill(pid, 0) != 0) return;
      std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
  });
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  watchdog.join();
  std::vector<json> reports;
  for (std::size_t at = text.find("E2E "); at != std::string::npos; at = text.find("E2E ", at + 4)) {
    const auto end = text.find('\n', at);
    try {
      reports.push_back(json::parse(text.substr(at + 4, end - at - 4)));
    } catch (const json::exception &) {
    }
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), reports};
}

json report(const std::vector<json> &reports, const std::string &key) {
  for (const auto &r : reports)
    if (r.value("k", "") == key) return r.value("v", json());
  return json();
}

TEST(UpdaterRestart, ThePageInstallsAVerifiedUpdateAndTheRestartStartsIt) {
  const test::temp_dir home;
  const test::minisign_key key;
  test::write_package(
      home / "package.tar.gz",
      {{.name = "program",
        .type = test::package_entry::kind::file,
        .content = "#!/bin/sh\necho \"E2E {\\\"k\\\":\\\"restarted\\\",\\\"v\\\":\\\"$*\\\"}\"\n",
        .mode = 0755},
       {.name = "data/notes.txt",
        .type = test::package_entry::kind::file,
        .content = std::string(200 * 1024, 'n'),
        .mode = 0644}});
  const auto package_bytes = test::read_file(home / "package.tar.gz");
  const std::string package(package_bytes.begin(), package_bytes.end());

  test::https_server_options options;
  options.dns_names = {"updates.test"};
  std::string manifest;
  test::https_server server(
      [&](const test::http_request &request, test::https_connection &connection) {
        if (request.target == "/windows/latest.json") {
          connection.write(test::http_answer(200, {{"Content-Type", "application/json"}}, manifest));
        } else if (request.target == "/pkg/1.0.2.tar.gz") {
          connection.write(test::http_answer(200, {{"Content-Type", "application/gzip"}}, package));
        } else {
          connection.write(test::http_answer(404, {}));
        }
        connection.close();
      },
      options);
  const std::string origin = "https://updates.test:" + std::to_string(server.port());
  manifest =
      json{{"version", "1.0.2"},
           {"notes", "New player"},
           {"pub_date", "2026-03-01T00:00:00Z"},
           {"platforms",
            {{shell::default_update_target(),
              {{"url", origin + "/pkg/1.0.2.tar.gz"}, {"signature", test::base64(key.sign(package))}}}}}}
          .dump();

  const fs::path data = home / "updater";
  const auto [status, reports] =
      run_driver({origin + "/windows/latest.json", key.public_key_setting(), server.ca_file().string(),
                  server.resolve_entries().at(0), data.string()},
                 home, 120s);
  ASSERT_TRUE(report(reports, "error").is_null()) << report(reports, "error");

  const json update = report(reports, "update");
  EXPECT_TRUE(update.at("rid").is_number_unsigned());
  EXPECT_EQ(update.at("version"), "1.0.2");
  EXPECT_EQ(update.at("currentVersion"), "1.0.1");
  EXPECT_EQ(update.at("body"), "New player");
  EXPECT_EQ(update.at("date"), "2026-03-01T00:00:00Z");
  EXPECT_EQ(update.at("rawJson"), json::parse(manifest));

  const json events = report(reports, "events");
  ASSERT_GE(events.size(), 3u) << events;
  EXPECT_EQ(events.front(),
            (json{{"channel", 7}, {"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(events.back(), (json{{"channel", 7}, {"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].at("event"), "Progress");
    received += events[i].at("data").at("chunkLength").get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());

  EXPECT_EQ(report(reports, "again"), "the update has not been downloaded") << "an installed package is gone";
  EXPECT_EQ(report(reports, "released"), "no offered update has the id " + update.at("rid").dump());

  EXPECT_EQ(fs::read_symlink(data / "install" / "current"), "1.0.2");
  EXPECT_EQ(test::read_file(data / "install" / "1.0.2" / "data" / "notes.txt").size(), 200u * 1024);
  EXPECT_TRUE(fs::is_empty(data / "updates")) << "the downloaded package is removed once installed";
  EXPECT_EQ(report(reports, "restarted"), "--restarted-with these arguments");
  EXPECT_EQ(status, 0) << "the installed program ran in the driver's place";
}

}  // namespace
