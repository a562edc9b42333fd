// The pseudo-terminal facility against real children: what the program
// receives (session, controlling terminal, descriptors, signals, directory),
// how exec failures come back, resizing, the end of output, and the limits
// of writing and reading once the terminal is closed.
#include "platform/posix/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/posix/files.h"
#include "test_environment.h"

namespace brimvale::posix {
namespace {

using namespace std::chrono_literals;

PtyCommand sh(const std::string& script) {
  PtyCommand command;
  command.program = "sh";
  command.args = {"-c", script};
  command.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", testing::home_dir().string()}};
  return command;
}

// Everything the program writes until the end of the output.
std::string read_to_end(PtyReader& reader) {
  std::string all;
  char buffer[4096];
  for (;;) {
    auto got = reader.read(buffer);
    EXPECT_TRUE(got.ok()) << got.error();
    if (!got.ok() || *got == 0) return all;
    all.append(buffer, *got);
  }
}

// Reads until the output holds `expected` (or ends); what was read.
std::string read_until(PtyReader& reader, std::string_view expected) {
  std::string all;
  char buffer[4096];
  while (all.find(expected) == std::string::npos) {
    auto got = reader.read(buffer);
    EXPECT_TRUE(got.ok()) << got.error();
    if (!got.ok() || *got == 0) break;
    all.append(buffer, *got);
  }
  return all;
}

struct Started {
  OpenedPty pty;
  PtyProcess process;
};

Started start(const PtyCommand& command, PtySize size = {80, 24}) {
  auto opened = open_pty(size);
  EXPECT_TRUE(opened.ok()) << opened.error();
  auto process = spawn_in_pty(opened->child_side, command);
  EXPECT_TRUE(process.ok()) << process.error();
  opened->child_side.reset();
  return Started{std::move(*opened), std::move(*process)};
}

// The fields of /proc/PID/stat after the command name.
std::vector<std::string> stat_fields(pid_t pid) {
  const std::string stat = testing::read_text_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

TEST(Pty, ProgramLeadsItsOwnSessionOnTheTerminalWithNothingElseInherited) {
  // A descriptor without close-on-exec, an ignored and a blocked signal: none
  // of them may reach the program.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ::signal(SIGINT, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

  // cat waits for input; spawn_in_pty answers only after its exec.
  PtyCommand command = sh("");
  command.program = "cat";
  command.args.clear();
  auto run = start(command);
  ::close(leaked);
  const pid_t pid = run.process.pid();
  const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
  // Right after the exec the dynamic loader may still hold a library open;
  // once a line came back through the terminal, cat runs its own code.
  auto writer = run.pty.master.writer();
  auto reader = run.pty.master.reader();
  ASSERT_TRUE(writer.write_all("ping\r", 5s).ok());
  EXPECT_EQ(read_until(reader, "ping\r\nping\r\n"), "ping\r\nping\r\n");

  const auto fields = stat_fields(pid);  // state, ppid, pgrp, session, tty_nr, ...
  ASSERT_GE(fields.size(), 5u);
  EXPECT_EQ(fields[2], std::to_string(pid)) << "own process group";
  EXPECT_EQ(fields[3], std::to_string(pid)) << "own session";
  EXPECT_NE(fields[4], "0") << "a controlling terminal";
  std::vector<std::string> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd")) {
    descriptors.push_back(entry.path().filename().string());
  }
  std::sort(descriptors.begin(), descriptors.end());
  EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}));
  const std::string status = testing::read_text_file(proc / "status");
  EXPECT_NE(status.find("SigIgn:\t0000000000000000"), std::string::npos) << status;
  EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
  // No working directory given: the HOME of the environment.
  EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"), testing::home_dir());

  // The terminal is its standard input and output.
  ASSERT_TRUE(writer.write_all("hello\r\x04", 5s).ok());
  EXPECT_EQ(read_to_end(reader), "hello\r\nhello\r\n");
  auto exit = run.process.wait(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
}

TEST(Pty, ExecFailuresComeBackAsTheOsErrorText) {
  struct Case {
    const char* name;
    std::string program;
  };
  const Case cases[] = {
      {"absolute path that does not exist", "/nonexistent/shell"},
      {"bare name found nowhere along the command's PATH", "brimvale-no-such-shell"},
  };
  for (const Case& c : cases) {
    auto opened = open_pty({80, 24});
    ASSERT_TRUE(opened.ok());
    PtyCommand command = sh("true");
    command.program = c.program;
    command.args.clear();
    auto process = spawn_in_pty(opened->child_side, command);
    ASSERT_FALSE(process.ok()) << c.name;
    EXPECT_EQ(process.error(), "No such file or directory (os error 2)") << c.name;
  }
}

TEST(Pty, ProgramIsLookedUpAlongTheCommandsOwnPath) {
  const auto bin = testing::sandbox_dir() / "own-bin";
  testing::write_text_file(bin / "my-shell", "#!/bin/sh\necho from-my-shell\n");
  std::filesystem::permissions(bin / "my-shell", std::filesystem::perms::owner_all);
  PtyCommand command = sh("");
  command.program = "my-shell";
  command.args.clear();
  command.environment = {{"PATH", "/usr/bin::" + bin.string()}};
  auto run = start(command);
  auto reader = run.pty.master.reader();
  EXPECT_EQ(read_to_end(reader), "from-my-shell\r\n");
}

TEST(Pty, WorkingDirectoryFallsBackToHomeWhenMissing) {
  const auto dir = testing::sandbox_dir() / "work";
  std::filesystem::create_directories(dir);
  struct Case {
    std::filesystem::path asked;
    std::filesystem::path expected;
  };
  for (const Case& c : {Case{dir, dir}, Case{dir / "missing", testing::home_dir()}}) {
    PtyCommand command = sh("pwd");
    command.working_dir = c.asked;
    auto run = start(command);
    auto reader = run.pty.master.reader();
    EXPECT_EQ(read_to_end(reader), c.expected.string() + "\r\n");
  }
}

TEST(Pty, ResizeReachesTheProgramAndEndOfOutputIsNoError) {
  auto run = start(sh("stty size; read line; stty size"), {120, 40});
  ASSERT_TRUE(pty_size(run.pty.master.fd()).ok());
  EXPECT_EQ(pty_size(run.pty.master.fd())->cols, 120);
  auto reader = run.pty.master.reader();
  std::string seen;
  char buffer[256];
  while (seen.find("40 120\r\n") == std::string::npos) {
    auto got = reader.read(buffer);
    ASSERT_TRUE(got.ok() && *got > 0);
    seen.append(buffer, *got);
  }
  ASSERT_TRUE(run.pty.master.resize({100, 30}).ok());
  auto writer = run.pty.master.writer();
  ASSERT_TRUE(writer.write_all("go\r", 5s).ok());
  const std::string rest = read_to_end(reader);  // ends with 0 (EIO), not an error
  EXPECT_NE(rest.find("30 100\r\n"), std::string::npos) << rest;
}

TEST(Pty, WriteToAProgramThatReadsNothingStopsAtTheLimit) {
  auto run = start(sh("exec sleep 1000"));
  auto writer = run.pty.master.writer();
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "echo x\n";
  const Status written = writer.write_all(lines, 200ms);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "the terminal took no input for 200 ms");
  run.process.kill_session();
  EXPECT_TRUE(run.process.wait(10s));
}

// A paste goes in large writes: a program that reads slowly but never stops
// takes a write far longer than the limit, which counts only a stretch
// without progress.
TEST(Pty, WriteToAProgramThatReadsSlowlyGoesOnPastTheLimit) {
  auto run = start(sh("stty raw -echo; echo raw; while dd bs=4096 count=1 of=/dev/null 2>/dev/null; do sleep 0.05; done"));
  auto reader = run.pty.master.reader();
  // Until then a line that long is cut at the terminal's line limit.
  read_until(reader, "raw");
  auto writer = run.pty.master.writer();
  // Beyond what the terminal holds, some 35 reads of 4 KiB, each after a
  // pause: far longer than the limit in all.
  const Status written = writer.write_all(std::string(160 * 1024, 'x'), 800ms);
  EXPECT_TRUE(written.ok()) << written.error();
  run.process.kill_session();
  EXPECT_TRUE(run.process.wait(10s));
}

TEST(Pty, ClosingWakesAWaitingWriterAndEndsReadersAfterTheBufferedOutput) {
  auto run = start(sh("echo started; exec sleep 1000"));
  auto reader = run.pty.master.reader();
  auto writer = run.pty.master.writer();
  std::string output;
  char buffer[256];
  while (output.find("started") == std::string::npos) {
    auto got = reader.read(buffer);
    ASSERT_TRUE(got.ok() && *got > 0);
    output.append(buffer, *got);
  }
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "echo x\n";
  Status written;
  std::thread blocked([&] { written = writer.write_all(lines, 60s); });
  std::thread draining([&] { output += read_to_end(reader); });
  // The program is still alive and holds the terminal: only close() can end
  // the writer and the reader (whenever it comes).
  run.pty.master.close();
  blocked.join();
  draining.join();
  EXPECT_EQ(written.error(), "terminal closed");
  run.process.kill_session();
  EXPECT_TRUE(run.process.wait(10s));
}

TEST(Pty, KillSessionEndsBackgroundJobsInTheirOwnProcessGroups) {
  // bash -i puts the background job into a process group of its own.
  PtyCommand command = sh("");
  command.program = "bash";
  command.args = {"--norc", "--noprofile", "-i"};
  auto run = start(command);
  auto reader = run.pty.master.reader();
  auto writer = run.pty.master.writer();
  ASSERT_TRUE(writer.write_all("sleep 1000 & echo \"jo\"\"b=$!\"\r", 5s).ok());
  std::string seen;
  char buffer[512];
  std::size_t at = std::string::npos;
  while ((at = seen.find("job=")) == std::string::npos || seen.find('\r', at + 4) == std::string::npos) {
    auto got = reader.read(buffer);
    ASSERT_TRUE(got.ok() && *got > 0) << seen;
    seen.append(buffer, *got);
  }
  const pid_t job = std::stoi(seen.substr(at + 4));
  ASSERT_TRUE(process_running(job));
  const pid_t shell_pid = run.process.pid();
  run.process.kill_session();
  EXPECT_FALSE(process_running(job));
  EXPECT_TRUE(run.process.wait(10s));
  for (pid_t member : processes_in_session(shell_pid)) EXPECT_FALSE(process_running(member)) << member;
}

}  // namespace
}  // namespace brimvale::posix
