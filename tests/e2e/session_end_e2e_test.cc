// A session's end leaves no trace of its display and nothing that ran on
// it: the X server's lock file and socket are gone (else every later
// `xvfb-run -a` steps over them for good), whether the program under it
// ends when asked, ends before the session does, or ignores the request;
// and a program that left the session's tree and the test's HOME (as a
// client that its installer started again may) has ended too, also when the
// test was killed on its time limit.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client_session.h"
#include "platform/posix/process.h"
#include "test_environment.h"
#include "x_server.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;

// A shell command as a session's program: it names its display in the log,
// then runs `rest`.
Launch shell_launch(const std::string& program, const std::string& rest) {
  Launch launch{.client = program, .command = {"/bin/sh", "-c", "echo \"on display $DISPLAY\" >&2; " + rest}};
  return launch;
}

enum class Ending { kDestroyed, kAwaited };

struct EndCase {
  const char* name;
  Launch launch;
  const char* running_line;  // in the log once the program runs on its display
  Ending ending;
};

class SessionEnd : public SessionTest {};

TEST_F(SessionEnd, TheDisplaysLockFileAndSocketAreGone) {
  Launch client;
  client.command = {client_executable().string()};
  Launch deaf = shell_launch("/usr/bin/xclip", "trap '' TERM; exec xclip -quiet -selection clipboard -i /dev/null");
  deaf.end_timeout = milliseconds(2000);
  const EndCase cases[] = {
      {"the client, asked to end", client, "Brimvale桌面版 启动", Ending::kDestroyed},
      {"a program that ends before the session", shell_launch("/usr/bin/sleep", "exec sleep 600"), "on display :",
       Ending::kAwaited},
      {"an X client that ignores the request, ended by losing its display", deaf, "on display :", Ending::kDestroyed},
  };
  for (const EndCase& end_case : cases) {
    SCOPED_TRACE(end_case.name);
    auto session = ClientSession::launch(*ports_, end_case.launch);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->wait_for_line(end_case.running_line));
    // A shell's line comes before its exec: the program runs only once the
    // session finds it.
    ASSERT_TRUE(session->wait_for_client(kStartTimeout)) << "the program never ran";
    const auto server = session->x_server();
    ASSERT_TRUE(server && server->display >= 0) << "no X server or display found";
    const auto trace = testing::display_trace(*server);
    if (end_case.ending == Ending::kAwaited) {
      ASSERT_TRUE(session->signal_client(SIGTERM));
      ASSERT_TRUE(session->wait_for_exit(kStartTimeout));
      EXPECT_EQ(testing::left_of_display(trace), "");
    }
    session.reset();
    EXPECT_EQ(testing::left_of_display(trace), "");
  }
}

// The program starts one that leaves its tree in a session of its own and
// without the test's HOME, as an installer that starts the client again does.
Launch detaching_launch() {
  return shell_launch("/usr/bin/sleep",
                      "(env -u HOME setsid tail -f /dev/null </dev/null >/dev/null 2>&1 & "
                      "echo \"detached $!\" >&2); exec sleep 600");
}

pid_t pid_after(const std::string& line, std::string_view word) {
  const auto at = line.find(word);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + word.size());
}

// Whether `pid` came to run tail within the start bound: its pid is printed
// before the execs that make it the detached program.
bool runs_tail(pid_t pid) {
  const auto tail = fs::canonical("/usr/bin/tail");
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    if (posix::process_executable(pid) == tail) return true;
    if (!posix::process_running(pid) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// The session's end finds it by its display.
TEST_F(SessionEnd, AProgramThatLeftTheTreeAndTheTestsHomeEndsWithTheSession) {
  auto session = ClientSession::launch(*ports_, detaching_launch());
  ASSERT_NE(session, nullptr);
  const auto detached = session->wait_for_line("detached ");
  ASSERT_TRUE(detached);
  const pid_t pid = pid_after(*detached, "detached ");
  ASSERT_TRUE(runs_tail(pid));
  EXPECT_TRUE(session->wait_for_line("on display :"));

  session.reset();
  EXPECT_FALSE(posix::process_running(pid)) << "the detached program outlived the session";
  if (posix::process_running(pid)) kill(pid, SIGKILL);
}

// Not run by itself: the next case runs it in a process of its own and kills
// that process as ctest ends a test on its time limit.
TEST_F(SessionEnd, DISABLED_HoldsASessionWhoseProgramDetachedAnother) {
  auto session = ClientSession::launch(*ports_, detaching_launch());
  ASSERT_NE(session, nullptr);
  const auto detached = session->wait_for_line("detached ");
  ASSERT_TRUE(detached);
  ASSERT_TRUE(session->wait_for_line("on display :"));
  ASSERT_TRUE(runs_tail(pid_after(*detached, "detached ")));
  std::printf("%s x_server %d\n", detached->c_str(), session->x_server_pid().value_or(-1));
  std::fflush(stdout);
  // Until it is killed; bounded, should the test that runs it be gone.
  std::this_thread::sleep_for(kStartTimeout);
}

// ctest kills a test on its time limit with every descendant it finds then:
// a program that left the session's tree (its parent ended) is among them
// only because the test process adopted it.
TEST_F(SessionEnd, ATestKilledOnItsTimeLimitTakesAlongWhatLeftTheSessionsTree) {
  posix::SpawnOptions options;
  std::error_code ec;
  options.program = fs::read_symlink("/proc/self/exe", ec).string();
  options.args = {"--gtest_also_run_disabled_tests",
                  "--gtest_filter=SessionEnd.DISABLED_HoldsASessionWhoseProgramDetachedAnother"};
  options.stdout_target = posix::OutputTarget::pipe();
  options.stderr_target = posix::OutputTarget::null();
  auto held = posix::spawn(std::move(options));
  ASSERT_TRUE(held.ok()) << held.error();

  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (said.find(" x_server ") == std::string::npos || said.find('\n', said.find(" x_server ")) == std::string::npos) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready{held->stdout_fd(), POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(held->stdout_fd(), buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  const pid_t detached = pid_after(said, "detached ");
  const pid_t x_server = pid_after(said, " x_server ");
  // Its display goes first, as a session's end takes it, so that this test
  // leaves no lock file behind; the detached program is no X client.
  if (x_server > 0) testing::end_x_server(x_server, milliseconds(5000));
  held->signal_tree(SIGKILL);
  held->wait();
  ASSERT_GT(detached, 0) << said;
  EXPECT_TRUE(posix::wait_for_process_end(detached, milliseconds(5000)))
      << "the detached program outlived the killed test";
  if (posix::process_running(detached)) kill(detached, SIGKILL);
}

}  // namespace
}  // namespace brimvale::e2e
