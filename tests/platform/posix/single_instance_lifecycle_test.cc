// The primary's listener under a signal, and its socket file at its end,
// with real Unix sockets: a signal caught while the listener waits for the
// rest of a request loses nothing, and the socket file goes with the primary.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/posix/files.h"
#include "platform/posix/single_instance.h"
#include "single_instance_fixtures.h"
#include "test_environment.h"

namespace brimvale::posix {
namespace {

std::atomic<int> signals_caught{0};

extern "C" void count_signal(int) { signals_caught.fetch_add(1); }

// A handler for SIGUSR1 for the test's length, with SA_RESTART: a socket
// with a receive timeout is interrupted all the same.
class CaughtSignal {
 public:
  CaughtSignal() {
    struct sigaction action {};
    action.sa_handler = count_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous_);
  }
  ~CaughtSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

std::string read_first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The thread of this process that sleeps in recvfrom: the listener waiting
// for the rest of a request. Looked for until `timeout`.
std::optional<pid_t> thread_waiting_in_recv(std::chrono::seconds timeout) {
  const std::string recv_call = std::to_string(SYS_recvfrom) + " ";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const std::string stat = read_first_line(task.path() / "stat");
      const auto state = stat.rfind(") ");
      if (state == std::string::npos || stat.compare(state + 2, 1, "S") != 0) continue;
      if (read_first_line(task.path() / "syscall").starts_with(recv_call)) return std::stoi(task.path().filename());
    }
    std::this_thread::yield();
  }
  return std::nullopt;
}

// Found by fuzzing with a signal landing on the listening thread: a bare
// "show" got no answer and no window, and a launch id split by the signal
// was lost.
TEST(SingleInstanceLifecycle, ASignalWhileTheListenerWaitsForTheRestOfARequestLosesNothing) {
  const CaughtSignal caught;
  const auto dir = testing::sandbox_dir() / "instance";
  ASSERT_TRUE(create_private_directories(dir).ok());
  RecordingPrimary primary(dir);
  ASSERT_TRUE(primary.instance().ok()) << primary.instance().error();

  struct Case {
    const char* name;
    std::string before_signal;
    std::string after_signal;
    std::string launch_id;
  };
  const Case cases[] = {
      {"a bare show", "sho", "w\n", ""},
      {"a launch id split by the signal", "show kicker-4711", "_TIME123\n", "kicker-4711_TIME123"},
  };
  for (const auto& c : cases) {
    const int fd = connect_to_instance(instance_socket_path(dir, kTestAppId));
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_EQ(send(fd, c.before_signal.data(), c.before_signal.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.before_signal.size()));
    const auto listener = thread_waiting_in_recv(std::chrono::seconds(10));
    ASSERT_TRUE(listener) << c.name << ": the listener never waited for the rest";
    const int caught_before = signals_caught.load();
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), *listener, SIGUSR1), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (signals_caught.load() == caught_before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_GT(signals_caught.load(), caught_before) << c.name;

    (void)send(fd, c.after_signal.data(), c.after_signal.size(), MSG_NOSIGNAL);
    char answer[8] = {};
    const ssize_t n = recv(fd, answer, sizeof answer, 0);
    close(fd);
    EXPECT_EQ(std::string(answer, n > 0 ? static_cast<std::size_t>(n) : 0), "ok\n") << c.name;
    EXPECT_EQ(primary.take_heard(), std::vector<std::string>{c.launch_id}) << c.name;
  }
}

// Found over 100 start/stop cycles: the socket file stayed after every end.
TEST(SingleInstanceLifecycle, TheSocketFileGoesWithThePrimaryAndOnlyWithIt) {
  const auto dir = testing::sandbox_dir() / "instance";
  ASSERT_TRUE(create_private_directories(dir).ok());
  const auto socket_path = instance_socket_path(dir, "com.brimvale.test");
  auto primary = SingleInstance::acquire(dir, "com.brimvale.test", "", [](const std::string&) {});
  ASSERT_TRUE(primary.ok()) << primary.error();
  ASSERT_TRUE(std::filesystem::exists(socket_path));
  {
    auto secondary = SingleInstance::acquire(dir, "com.brimvale.test", "", [](const std::string&) {});
    ASSERT_TRUE(secondary.ok()) << secondary.error();
    EXPECT_EQ((*secondary)->role(), SingleInstance::Role::kSecondary);
  }
  EXPECT_TRUE(std::filesystem::exists(socket_path)) << "a second start removed the running client's socket";
  primary->reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path));
}

}  // namespace
}  // namespace brimvale::posix
