/*
 * Runs single-instance start-up against real locks, Unix sockets and processes in temporary
 * folders. The first `acquire` on a folder and name becomes the primary and hears later starts
 * through its callback; a later one hands over its arguments and working folder. The remaining
 * tests cover what must hold around that: the name can be taken again after a release, the folder
 * is private, and neither side deals with a process of another user. Those that need a second user
 * change ids and are skipped unless run as root.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// Stands for the other user in the tests that run as root, so it must not be 0.
constexpr uid_t stranger = 65534;

sockaddr_un socket_address(const fs::path &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct starts zeroed and the last byte is left alone, so the path stays terminated; a
  // longer path would be cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Runs `body` in a child process and answers its exit code. The child only makes system
// calls: the test process has threads.
int in_child(const std::function<int()> &body) {
  const pid_t pid = fork();
  // `_exit` skips destructors and exit handlers, which would otherwise act on the child's copy of
  // the test program's state.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code; 128 keeps it apart from the small codes the
  // bodies answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(SingleInstance, ASecondStartHandsOverItsArgumentsAndFolder) {
  const test::temp_dir dir;
  // Declared before `first`, so they are destroyed after the instance whose callback uses them.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<shell::handover> received;
  shell::single_instance::outcome first_outcome{}, second_outcome{};

  auto first = shell::single_instance::acquire(
      dir.path(), "org.example.app-sic", {.args = {"app"}, .cwd = "/"},
      [&](shell::handover h) {
        const std::lock_guard lock(mutex);
        received.push_back(std::move(h));
        arrived.notify_all();
      },
      first_outcome);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first_outcome, shell::single_instance::outcome::primary);

  auto second = shell::single_instance::acquire(
      dir.path(), "org.example.app-sic", {.args = {"app", "doderizirir://x"}, .cwd = "/tmp/work"},
      [](shell::handover) { FAIL() << "the second start must not listen"; }, second_outcome);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second_outcome, shell::single_instance::outcome::handed_over);

  std::unique_lock lock(mutex);
  // The predicate is checked before waiting, so a hand-over that arrived earlier is not missed.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"app", "doderizirir://x"}));
  EXPECT_EQ(received[0].cwd, "/tmp/work");
}

TEST(SingleInstance, TheNameIsFreeOnceTheRunningInstanceLetsGo) {
  const test::temp_dir dir;
  shell::single_instance::outcome outcome{};
  auto first = shell::single_instance::acquire(
      dir.path(), "n", {}, [](shell::handover) {}, outcome);
  ASSERT_TRUE(first.has_value());
  (*first)->release();
  // `first` still exists here, so it is the release and not its destruction that must have freed
  // the name. If it were still held, this start would hand over instead.
  auto again = shell::single_instance::acquire(
      dir.path(), "n", {}, [](shell::handover) {}, outcome);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(outcome, shell::single_instance::outcome::primary);
}

// The folder holds the lock and the socket: only a real folder of this user that no one else
// may enter is used; a missing one is made so.
TEST(SingleInstance, UsesOnlyAPrivateFolderOfThisUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const test::temp_dir root;
  struct row {
    const char *name;
    std::function<fs::path(const fs::path &)> make;  // answers the folder to use
    const char *refusal;                             // empty: accepted
  };
  const row cases[] = {
      {"missing, with missing parents", [](const fs::path &at) { return at / "a" / "b"; }, ""},
      {"private already",
       [](const fs::path &at) {
         fs::create_directory(at / "p");
         // The mode given by `create_directory` depends on the umask, so each case sets its own
         // explicitly.
         chmod((at / "p").c_str(), 0700);
         return at / "p";
       },
       ""},
      {"open to others",
       [](const fs::path &at) {
         fs::create_directory(at / "o");
         chmod((at / "o").c_str(), 0755);
         return at / "o";
       },
       "is open to other users"},
      {"another user's",
       [](const fs::path &at) {
         fs::create_directory(at / "u");
         chmod((at / "u").c_str(), 0700);
         if (chown((at / "u").c_str(), stranger, stranger) != 0) ADD_FAILURE() << "chown";
         return at / "u";
       },
       "belongs to another user"},
      {"a link to a private folder",
       [](const fs::path &at) {
         // The target alone would be accepted, so the refusal can come from nothing but the link.
         fs::create_directory(at / "target");
         chmod((at / "target").c_str(), 0700);
         fs::create_directory_symlink(at / "target", at / "link");
         return at / "link";
       },
       "is not a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = c.make(root.path());
    shell::single_instance::outcome outcome{};
    auto got = shell::single_instance::acquire(
        dir, "n", {}, [](shell::handover) {}, outcome);
    if (std::string_view(c.refusal).empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      struct stat st {};
      // `lstat` doesn't follow links, so this looks at the folder entry itself.
      ASSERT_EQ(lstat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().find(c.refusal), std::string::npos) << got.error();
      // In the link case this path leads through the link, so it also shows that the target was
      // left untouched.
      EXPECT_FALSE(fs::exists(dir / "n.lock")) << "nothing is made in a refused folder";
    }
  }
}

// A process of another user that holds the name and listens learns nothing from a second
// start: the arguments (a link may carry a token) stay with it.
TEST(SingleInstance, ASecondStartHandsNothingToAnotherUsersListener) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const test::temp_dir dir;
  const fs::path lock_path = dir / "n.lock", socket_path = dir / "n";
  const sockaddr_un address = socket_address(socket_path);
  // The child writes one byte here once it listens, so the second start can't run too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t listener = fork();
  if (listener == 0) {
    // Holds the name, binds as root, listens as the stranger: the peer sees the stranger.
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // The order matters: binding needs root's access to the folder, and Linux records the user
    // shown to peers at `listen`, so the effective id changes between the two. The real id stays
    // root.
    if (lock < 0 || flock(lock, LOCK_EX) != 0 || fd < 0 ||
        bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        setresuid(static_cast<uid_t>(-1), stranger, static_cast<uid_t>(-1)) != 0 || listen(fd, 4) != 0)
      _exit(1);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // Reads whatever comes and answers "ok" like a willing instance, so a refusal has to come from
    // the second start itself. The loop ends when the test kills the process.
    for (;;) {
      const int peer = accept(fd, nullptr, nullptr);
      char buffer[4096];
      while (peer >= 0 && read(peer, buffer, sizeof buffer) > 0) {
      }
      if (peer >= 0 && write(peer, "ok", 2) == 2) close(peer);
    }
  }
  // With the parent's own write end closed, a child that exits early makes the read below answer 0
  // instead of blocking forever.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the stranger's listener did not start";
  close(ready[0]);

  shell::single_instance::outcome outcome{};
  auto second = shell::single_instance::acquire(
      dir.path(), "n", {.args = {"app", "doderizirir://x?token=s3cret"}, .cwd = "/"}, [](shell::handover) {},
      outcome);
  // Done before the assertions, since a failed `ASSERT` returns from the test and would leave the
  // listener running.
  kill(listener, SIGKILL);
  waitpid(listener, nullptr, 0);
  ASSERT_FALSE(second.has_value()) << "handed over to another user's listener";
  EXPECT_EQ(second.error(), "the instance socket is held by another user");
}

// The running instance hears only its own user: a stranger's hand-over is dropped unanswered.
TEST(SingleInstance, TheRunningInstanceIgnoresAnotherUsersHandOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const test::temp_dir dir;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::vector<std::string>> received;
  shell::single_instance::outcome outcome{};
  auto first = shell::single_instance::acquire(
      dir.path(), "n", {},
      [&](shell::handover h) {
        const std::lock_guard lock(mutex);
        received.push_back(std::move(h.args));
        arrived.notify_all();
      },
      outcome);
  ASSERT_TRUE(first.has_value()) << first.error();

  const sockaddr_un address = socket_address(dir / "n");
  // Carries the same two fields as a genuine hand-over, so that the sender's user is what sets it
  // apart.
  const std::string message = R"({"args":["app","evil"],"cwd":"/"})";
  // The stranger reaches the socket with our file access (fsuid) but shows its own user.
  const int answered = in_child([&] {
    if (setresuid(static_cast<uid_t>(-1), stranger, static_cast<uid_t>(-1)) != 0) return 2;
    // Changing the effective id changes the file access id with it, so this must come after
    // `setresuid`. Without it, the folder's mode would stop the stranger before it reached the
    // socket.
    setfsuid(0);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) return 3;
    // The instance may hang up before the message is through: that is a refusal too.
    if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
      return errno == EPIPE || errno == ECONNRESET ? 0 : 4;
    // Marks the end of the message while the other direction stays open for a reply.
    shutdown(fd, SHUT_WR);
    char reply[2] = {};
    // 1 means the stranger got its "ok"; a close or anything else counts as unanswered and gives
    // 0.
    return read(fd, reply, sizeof reply) == 2 && std::memcmp(reply, "ok", 2) == 0 ? 1 : 0;
  });
  EXPECT_EQ(answered, 0) << "the stranger was answered (or could not connect: 2-4)";

  // Served one after another: once our own hand-over is in, the stranger's was dealt with.
  auto second = shell::single_instance::acquire(
      dir.path(), "n", {.args = {"app", "mine"}, .cwd = "/"}, [](shell::handover) {}, outcome);
  ASSERT_TRUE(second.has_value()) << second.error();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
  // Compares the whole list, so a stranger's hand-over accepted earlier would show up as an extra
  // first entry.
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"app", "mine"}}));
}

}  // namespace
