// The single-instance guard with real Unix sockets and a real flock: the
// second start of the same app id tells the first (with its launch id), and
// a fault in the first's callback must not end the process that runs it.
#include "platform/posix/single_instance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/files.h"
#include "single_instance_fixtures.h"
#include "test_environment.h"

namespace brimvale::posix {
namespace {

TEST(SingleInstance, ASecondStartIsTold_AlsoWhenTheCallbackThrows) {
  const auto dir = testing::sandbox_dir() / "instance";
  ASSERT_TRUE(create_private_directories(dir).ok());

  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  auto primary = SingleInstance::acquire(dir, "com.brimvale.test", "", [&](const std::string&) {
    {
      std::lock_guard lock(mutex);
      ++calls;
    }
    changed.notify_all();
    // The window code behind this callback may fail; the listener lives on.
    throw std::runtime_error("window gone");
  });
  ASSERT_TRUE(primary.ok()) << primary.error();
  EXPECT_EQ((*primary)->role(), SingleInstance::Role::kPrimary);

  for (int start = 1; start <= 2; ++start) {
    auto secondary = SingleInstance::acquire(dir, "com.brimvale.test", "", [](const std::string&) {});
    ASSERT_TRUE(secondary.ok()) << secondary.error();
    EXPECT_EQ((*secondary)->role(), SingleInstance::Role::kSecondary);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls == start; }));
  }
}

// Sends `request` to the primary's socket as any process of this user could,
// and answers what the primary answered ("ok\n" for a show request, empty
// when it closed without an answer).
std::string send_raw_request(const std::filesystem::path& dir, const std::string& app_id, const std::string& request) {
  const int fd = connect_to_instance(instance_socket_path(dir, app_id));
  if (fd < 0) return "cannot connect";
  (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // A request without a line feed is complete once the writing side closes.
  if (request.find('\n') == std::string::npos) shutdown(fd, SHUT_WR);
  char answer[8] = {};
  const ssize_t n = recv(fd, answer, sizeof answer, 0);
  close(fd);
  return n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : "";
}

// The launch id a later start hands on reaches the primary's callback only
// when it is acceptable; the window is shown either way. An earlier
// version's bare request still shows it; anything else shows nothing.
TEST(SingleInstance, ALaterStartHandsOnItsLaunchIdWhenItIsAcceptable) {
  const auto dir = testing::sandbox_dir() / "instance";
  ASSERT_TRUE(create_private_directories(dir).ok());
  RecordingPrimary primary(dir);
  ASSERT_TRUE(primary.instance().ok()) << primary.instance().error();
  using Heard = std::vector<std::string>;

  // Through a real second start: the id it was given, or none.
  struct SecondStart {
    const char* name;
    std::string launch_id;
    Heard expected;
  };
  const SecondStart second_starts[] = {
      {"an X11 start-up id", "kicker-4711-host-brimvale_TIME123456", {"kicker-4711-host-brimvale_TIME123456"}},
      {"a Wayland activation token", "0b8c3a7e-63f1-4c45-9d8e-4fbc1f4e7a10", {"0b8c3a7e-63f1-4c45-9d8e-4fbc1f4e7a10"}},
      {"no id", "", {""}},
      {"an id with a blank is not sent", "two words", {""}},
  };
  for (const auto& start : second_starts) {
    auto secondary = SingleInstance::acquire(dir, "com.brimvale.test", start.launch_id, [](const std::string&) {});
    ASSERT_TRUE(secondary.ok()) << start.name << ": " << secondary.error();
    EXPECT_EQ((*secondary)->role(), SingleInstance::Role::kSecondary) << start.name;
    // The primary answers after its callback: what it heard is complete.
    EXPECT_EQ(primary.take_heard(), start.expected) << start.name;
  }

  // Raw requests, as an earlier version or a faulty peer of this user sends them.
  const std::string longest(kMaxLaunchIdLength, 'a');
  struct RawRequest {
    const char* name;
    std::string request;
    std::string answer;
    Heard expected;
  };
  const RawRequest raw_requests[] = {
      {"an earlier version's bare request", "show\n", "ok\n", {""}},
      {"an id of the longest length", "show " + longest + "\n", "ok\n", {longest}},
      {"an id one byte too long", "show " + longest + "a\n", "ok\n", {""}},
      {"an id far too long", "show " + std::string(5000, 'a') + "\n", "ok\n", {""}},
      {"an empty id", "show \n", "ok\n", {""}},
      {"a blank inside the id", "show abc def\n", "ok\n", {""}},
      {"a control character", "show abc\x1b[31m\n", "ok\n", {""}},
      {"a tab", "show abc\tdef\n", "ok\n", {""}},
      {"a carriage return", "show abc\r\n", "ok\n", {""}},
      {"a byte beyond ASCII", "show caf\xc3\xa9\n", "ok\n", {""}},
      {"an id without its line feed", "show abc", "ok\n", {""}},
      {"not a show request", "hide\n", "", {}},
      {"nothing at all", "", "", {}},
  };
  for (const auto& raw : raw_requests) {
    EXPECT_EQ(send_raw_request(dir, "com.brimvale.test", raw.request), raw.answer) << raw.name;
    EXPECT_EQ(primary.take_heard(), raw.expected) << raw.name;
  }
}

// A client of an earlier version holds the lock and answers only the bare
// request (it closes on anything else): a later start with a launch id still
// gets the window shown, by the bare request after the refused one.
TEST(SingleInstance, AnEarlierVersionStillShowsItsWindowForAStartWithALaunchId) {
  const auto dir = testing::sandbox_dir() / "instance";
  ASSERT_TRUE(create_private_directories(dir).ok());
  const std::string app_id = "com.brimvale.test";
  const int lock_fd = open(instance_lock_path(dir, app_id).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, instance_socket_path(dir, app_id).c_str(), sizeof address.sun_path - 1);
  const int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listen_fd, 0);
  ASSERT_EQ(bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listen_fd, 8), 0);

  // The earlier version's listener: two connections, each one read.
  std::vector<std::string> requests;
  std::thread earlier_version([&] {
    for (int i = 0; i < 2; ++i) {
      const int client = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      char buffer[64] = {};
      const ssize_t n = recv(client, buffer, sizeof buffer - 1, 0);
      const std::string request(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      requests.push_back(request);
      if (request == "show\n") (void)send(client, "ok\n", 3, MSG_NOSIGNAL);
      close(client);
      if (request == "show\n") return;
    }
  });

  auto secondary = SingleInstance::acquire(dir, app_id, "kicker-4711_TIME123", [](const std::string&) {});
  shutdown(listen_fd, SHUT_RDWR);  // ends a wait for a request that never comes
  earlier_version.join();
  close(listen_fd);
  close(lock_fd);
  ASSERT_TRUE(secondary.ok()) << secondary.error();
  EXPECT_EQ((*secondary)->role(), SingleInstance::Role::kSecondary);
  EXPECT_EQ(requests, (std::vector<std::string>{"show kicker-4711_TIME123\n", "show\n"}));
}

// A runtime folder so deep that the socket path would not fit a Unix socket
// address: the guard moves to /tmp/brimvale-desktop-<uid> and still works
// (the first start no longer fails with exit 101).
TEST(SingleInstance, ALongRuntimeFolderFallsBackToTheTmpFolderOfTheUser) {
  const auto runtime = testing::sandbox_dir() / std::string(150 - testing::sandbox_dir().string().size() - 1, 'r');
  ASSERT_EQ(runtime.string().size(), 150u);
  ASSERT_TRUE(create_private_directories(runtime).ok());
  testing::set_env("XDG_RUNTIME_DIR", runtime.string());
  // An app id of this test process's own: the fallback folder is shared by
  // every test of this user.
  const std::string app_id = "com.brimvale.test-long-path-" + std::to_string(getpid());

  const auto dir = instance_directory(app_id);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, std::filesystem::path("/tmp") / ("brimvale-desktop-" + std::to_string(getuid())));
  struct stat info {};
  ASSERT_EQ(lstat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::mutex mutex;
  std::condition_variable changed;
  bool told = false;
  {
    auto primary = SingleInstance::acquire(*dir, app_id, "", [&](const std::string&) {
      std::lock_guard lock(mutex);
      told = true;
      changed.notify_all();
    });
    ASSERT_TRUE(primary.ok()) << primary.error();
    EXPECT_EQ((*primary)->role(), SingleInstance::Role::kPrimary);
    auto secondary = SingleInstance::acquire(*dir, app_id, "", [](const std::string&) {});
    ASSERT_TRUE(secondary.ok()) << secondary.error();
    EXPECT_EQ((*secondary)->role(), SingleInstance::Role::kSecondary);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return told; }));
  }
  std::filesystem::remove(*dir / (app_id + ".lock"));
  std::filesystem::remove(*dir / (app_id + ".sock"));
}

// The fallback folder lies in a place others can write to: it is used only
// when it is this user's own real directory, closed to others.
TEST(SingleInstance, TheFallbackFolderMustBeOurOwnPrivateDirectory) {
  const auto runtime = testing::sandbox_dir() / std::string(120, 'r');
  ASSERT_TRUE(create_private_directories(runtime).ok());
  testing::set_env("XDG_RUNTIME_DIR", runtime.string());
  const auto base = testing::sandbox_dir() / "shared";
  std::filesystem::create_directories(base);
  const auto dir = base / ("brimvale-desktop-" + std::to_string(getuid()));

  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool accepted;
  };
  const Case cases[] = {
      {"missing: made 0700", [] {}, true},
      {"our own 0700 directory", [&] { mkdir(dir.c_str(), 0700); }, true},
      {"open to others",
       [&] {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0777);
       },
       false},
      {"a symlink to our own directory",
       [&] {
         std::filesystem::create_directories(base / "target");
         chmod((base / "target").c_str(), 0700);
         std::filesystem::create_directory_symlink(base / "target", dir);
       },
       false},
      {"a plain file", [&] { testing::write_text_file(dir, ""); }, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir);
    c.prepare();
    const auto found = instance_directory("com.brimvale.test", base);
    EXPECT_EQ(found.ok(), c.accepted) << c.name << ": " << (found.ok() ? found->string() : found.error());
    if (found.ok()) {
      EXPECT_EQ(*found, dir) << c.name;
      struct stat info {};
      EXPECT_EQ(lstat(dir.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    } else {
      EXPECT_NE(found.error().find(dir.string()), std::string::npos) << found.error();
    }
  }
}

}  // namespace
}  // namespace brimvale::posix
