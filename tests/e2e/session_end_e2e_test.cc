// A session's end leaves no trace of its display and nothing that ran on
// it: the X server's lock file and socket are gone (else every later
// `xvfb-run -a` steps over them for good), whether the program under it
// ends when asked, ends before the session does, or ignores the request;
// and a program that left the session's tree and the test's HOME (as a
// client that its installer started again may) has ended too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "client_session.h"
#include "platform/posix/process.h"
#include "test_environment.h"
#include "x_server.h"

namespace brimvale::e2e {
namespace {

namespace fs = std::filesystem;

// What the session's display left on disk: the lock file and the socket, by
// the X server that wrote the lock and the socket's inode (another test's
// server may take the display number at once).
struct DisplayTrace {
  pid_t x_server = -1;
  int display = -1;
  ino_t socket_inode = 0;
};

std::optional<DisplayTrace> trace_of(ClientSession& session) {
  const auto x_server = session.x_server_pid();
  std::string display;
  for (const auto& [name, value] : session.display_environment()) {
    if (name == "DISPLAY") display = value;
  }
  if (!x_server || display.size() < 2) return std::nullopt;
  DisplayTrace trace{.x_server = *x_server, .display = std::stoi(display.substr(1))};
  struct stat info {};
  if (stat(testing::display_socket(trace.display).c_str(), &info) == 0) trace.socket_inode = info.st_ino;
  return trace;
}

void expect_no_trace(const DisplayTrace& trace) {
  EXPECT_FALSE(posix::process_running(trace.x_server)) << "the X server still runs";
  const std::string lock = testing::read_text_file(testing::display_lock_file(trace.display));
  EXPECT_TRUE(lock.empty() || std::atoi(lock.c_str()) != trace.x_server)
      << "the lock file of display :" << trace.display << " stayed";
  struct stat info {};
  EXPECT_FALSE(stat(testing::display_socket(trace.display).c_str(), &info) == 0 && info.st_ino == trace.socket_inode)
      << "the socket of display :" << trace.display << " stayed";
}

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

class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = PortRange::reserve(8);
    ASSERT_NE(ports_, nullptr) << "no free block of loopback ports";
  }
  std::unique_ptr<PortRange> ports_;
};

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
    const auto trace = trace_of(*session);
    ASSERT_TRUE(trace) << "no X server or display found";
    if (end_case.ending == Ending::kAwaited) {
      ASSERT_TRUE(session->signal_client(SIGTERM));
      ASSERT_TRUE(session->wait_for_exit(kStartTimeout));
      expect_no_trace(*trace);
    }
    session.reset();
    expect_no_trace(*trace);
  }
}

// The program starts one that leaves its tree in a session of its own and
// without the test's HOME; the session's end finds it by its display.
TEST_F(SessionEnd, AProgramThatLeftTheTreeAndTheTestsHomeEndsWithTheSession) {
  auto session = ClientSession::launch(
      *ports_, shell_launch("/usr/bin/sleep",
                            "(env -u HOME setsid tail -f /dev/null </dev/null >/dev/null 2>&1 & "
                            "echo \"detached $!\" >&2); exec sleep 600"));
  ASSERT_NE(session, nullptr);
  const auto detached = session->wait_for_line("detached ");
  ASSERT_TRUE(detached);
  const pid_t pid = std::stoi(detached->substr(detached->find(' ') + 1));
  ASSERT_TRUE(posix::process_running(pid));
  EXPECT_TRUE(session->wait_for_line("on display :"));

  session.reset();
  EXPECT_FALSE(posix::process_running(pid)) << "the detached program outlived the session";
  if (posix::process_running(pid)) kill(pid, SIGKILL);
}

}  // namespace
}  // namespace brimvale::e2e
