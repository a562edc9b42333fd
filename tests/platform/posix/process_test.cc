// The process layer against real children: what a child receives, how both
// outputs are drained, how it ends, and the /proc look-ups.
#include "platform/posix/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "test_environment.h"

namespace brimvale::posix {
namespace {

using namespace std::chrono_literals;
using testing::sandbox_dir;
using testing::write_text_file;

// Builds options that run script under /bin/sh -c; the "sh" after the script becomes $0, so the
// extra strings arrive as $1, $2 and so on, as the odd sleep path does in the descendants test.
SpawnOptions shell(const std::string& script, std::vector<std::string> extra = {}) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script, "sh"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  return options;
}

// Splits on '\n' with getline, so a final newline adds no empty line and empty text gives no
// lines; a line ending in "\r" would keep it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads one "\n"-ended line from a pipe end (blocking).
std::string read_line(int fd) {
  // Reads one byte at a time so nothing past the newline is consumed from the pipe; the newline is
  // dropped, and end of file or a read error ends the line early.
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Waits until the child has ended without reaping it (it stays a zombie).
void wait_for_exit_without_reaping(pid_t pid) {
  // WNOWAIT leaves the child waitable, so it stays a zombie whose /proc entry still exists; as an
  // ASSERT in a void helper, a failure returns only from this helper, not from the calling test.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

// Waits (bounded) for a condition that only the kernel's process table shows.
bool eventually(const std::function<bool()>& condition) {
  // Polls every 2 ms for up to 10 s, then checks once more after the deadline so a condition that
  // turns true at the last moment is not missed.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

TEST(PosixProcess, ChildReceivesArgumentsWorkingDirectoryAndEnvironment) {
  testing::set_env("BRIMVALE_KEPT", "from-parent");
  testing::set_env("BRIMVALE_DROPPED", "x");
  testing::set_env("BRIMVALE_REPLACED", "old");
  const auto dir = sandbox_dir() / "work dir";
  std::filesystem::create_directories(dir);

  // Each argument is printed in brackets so empty and blank-holding ones stay visible;
  // ${BRIMVALE_DROPPED-unset} prints "unset" only when the variable is absent, not when it is
  // empty.
  SpawnOptions options = shell(
      R"(for a in "$@"; do printf '[%s]\n' "$a"; done; pwd; )"
      R"(echo "kept=$BRIMVALE_KEPT dropped=${BRIMVALE_DROPPED-unset} replaced=$BRIMVALE_REPLACED new=$BRIMVALE_NEW")",
      {"a b", "", "quote\"d", "-x", "ü"});
  options.working_dir = dir;
  // Removal must hide the inherited BRIMVALE_DROPPED, while BRIMVALE_KEPT passes through untouched
  // from the parent's environment.
  options.remove_variables = {"BRIMVALE_DROPPED"};
  // The same name given twice: the expected "replaced=last" shows that the later entry wins over
  // both the earlier one and the parent's value.
  options.environment = {{"BRIMVALE_REPLACED", "first"}, {"BRIMVALE_NEW", "n"}, {"BRIMVALE_REPLACED", "last"}};
  auto run = run_and_capture(options);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(lines_of(run->stdout_bytes),
            (std::vector<std::string>{"[a b]", "[]", "[quote\"d]", "[-x]", "[ü]", dir.string(),
                                      "kept=from-parent dropped=unset replaced=last new=n"}));
  EXPECT_TRUE(run->status.success());
}

// With clear_environment set, env prints exactly the one variable given, so nothing from the
// parent, not even PATH, reaches the child.
TEST(PosixProcess, ClearedEnvironmentHoldsOnlyGivenVariables) {
  SpawnOptions options;
  options.program = "/usr/bin/env";
  options.clear_environment = true;
  options.environment = {{"ONLY", "1"}};
  auto run = run_and_capture(options);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes, "ONLY=1\n");
}

TEST(PosixProcess, BareNameIsFoundAlongTheChildsPath) {
  const auto bin = sandbox_dir() / "private-bin";
  write_text_file(bin / "only-here", "#!/bin/sh\necho found \"$0\"\n");
  ::chmod((bin / "only-here").c_str(), 0755);
  SpawnOptions options;
  options.program = "only-here";
  // The leading empty entry in this PATH is skipped, as the JoinDropsEmptyEntries test shows, so
  // the lookup finds the script in bin; $0 then shows the full path it was started by.
  options.environment = {{"PATH", ":" + bin.string()}};
  auto run = run_and_capture(options);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes, "found " + (bin / "only-here").string() + "\n");

  // Not on the parent's PATH: the child's PATH decides, and a miss is ENOENT.
  options.environment = {{"PATH", "/nonexistent"}};
  EXPECT_EQ(run_and_capture(options).error(), "No such file or directory (os error 2)");
}

TEST(PosixProcess, StartFailuresAreErrorTexts) {
  const auto script = sandbox_dir() / "not-executable";
  write_text_file(script, "#!/bin/sh\n");
  ::chmod(script.c_str(), 0644);
  struct Case {
    std::string name;
    SpawnOptions options;
    std::string error;
  };
  SpawnOptions missing_dir = shell("true");
  missing_dir.working_dir = sandbox_dir() / "no-such-dir";
  SpawnOptions missing_log = shell("true");
  // append_to does not create the missing folder: the open fails, and spawn reports it as ENOENT
  // like any other start failure.
  missing_log.stderr_target = OutputTarget::append_to(sandbox_dir() / "no-dir" / "log");
  const std::vector<Case> cases = {
      {"missing program path", SpawnOptions{.program = "/no/such/program"}, "No such file or directory (os error 2)"},
      {"unknown bare name", SpawnOptions{.program = "brimvale-no-such-tool"}, "No such file or directory (os error 2)"},
      {"not executable", SpawnOptions{.program = script.string()}, "Permission denied (os error 13)"},
      {"missing working directory", missing_dir, "No such file or directory (os error 2)"},
      {"log file in a missing folder", missing_log, "No such file or directory (os error 2)"},
  };
  // Each failure must come back from spawn itself as the OS error text, with no child left to wait
  // for.
  for (const Case& c : cases) {
    auto started = spawn(c.options);
    EXPECT_FALSE(started.ok()) << c.name;
    EXPECT_EQ(started.error(), c.error) << c.name;
  }
}

TEST(PosixProcess, StdinIsNullAndOnlyStandardDescriptorsAreInherited) {
  // A descriptor opened without close-on-exec (as a careless library might).
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Checking for 3 or above makes sure the descriptor lies beyond the standard ones, so its
  // absence from the child's list below proves it was not inherited.
  ASSERT_GE(leaked, 3);
  auto run = run_and_capture(shell("readlink /proc/$$/fd/0; ls /proc/$$/fd"));
  ::close(leaked);
  ASSERT_TRUE(run.ok()) << run.error();
  const auto lines = lines_of(run->stdout_bytes);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(PosixProcess, ChildRunsInItsOwnProcessGroupWithDefaultSignals) {
  // Field 5 of /proc/$$/stat is the process group; splitting on spaces works here only because the
  // comm field "sh" holds no blank.
  auto run = run_and_capture(shell("cut -d' ' -f5 /proc/$$/stat; echo $$; grep -E '^Sig(Ign|Blk)' /proc/self/status"));
  ASSERT_TRUE(run.ok()) << run.error();
  const auto lines = lines_of(run->stdout_bytes);
  // Four lines: the group id, the pid, then SigBlk and SigIgn in the order /proc/self/status lists
  // them.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], lines[1]) << "process group id equals the child's pid";
  EXPECT_EQ(lines[2], "SigBlk:\t0000000000000000");
  // SigIgn is a hex mask in which signal n is bit n-1, so this parses the text after the tab and
  // tests the SIGPIPE bit.
  const unsigned long long ignored = std::stoull(lines[3].substr(lines[3].find('\t') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE ignored by the client, not by its children";

  // The test process itself has SIGPIPE ignored while the child's mask shows it cleared, so the
  // spawn path resets it for the child.
  struct sigaction current {};
  ::sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(PosixProcess, MegabytesOnBothStreamsDoNotDeadlock) {
  // Stderr gets 3,000,000 bytes, then stdout 2,000,000, then stderr 1,000,000 more; a capture that
  // drained one stream at a time would leave the child blocked on the other full pipe.
  auto run = run_and_capture(
      shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr '\\0' o; "
            "head -c 1000000 /dev/zero | tr '\\0' e >&2"));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stderr_bytes.size(), 4000000u);
  EXPECT_EQ(run->stdout_bytes.size(), 2000000u);
  EXPECT_EQ(std::count(run->stderr_bytes.begin(), run->stderr_bytes.end(), 'e'), 4000000);
}

// A background process the child leaves behind holds its outputs open; the
// capture still ends with the child, and holds everything the child wrote.
TEST(PosixProcess, CaptureEndsWithTheChildNotWithItsBackgroundProcess) {
  auto run = run_and_capture(
      shell("sleep 30 & echo $!; head -c 300000 /dev/zero | tr '\\0' x; echo hi; echo err >&2"));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->status.success());
  const auto first_line = run->stdout_bytes.substr(0, run->stdout_bytes.find('\n'));
  const pid_t background = static_cast<pid_t>(std::stol(first_line));
  EXPECT_TRUE(process_running(background)) << "the capture waited for the background process to end";
  ::kill(background, SIGKILL);
  // The pid line with its newline, then 300000 'x' bytes, then "hi\n" (3 bytes): all the output
  // the child itself wrote.
  EXPECT_EQ(run->stdout_bytes.size(), first_line.size() + 1 + 300000 + 3);
  EXPECT_TRUE(run->stdout_bytes.ends_with("xhi\n"));
  EXPECT_EQ(run->stderr_bytes, "err\n");
}

TEST(PosixProcess, ExitCodesAndSignalDeaths) {
  struct Case {
    std::string script;
    std::optional<int> code;
    std::optional<int> signal;
    std::string code_text;
    bool success;
  };
  // A signal death has no exit code, and code_text shows the code as "Some(n)" or "None"; only
  // exit 0 counts as success.
  const std::vector<Case> cases = {
      {"exit 0", 0, std::nullopt, "Some(0)", true},
      {"exit 3", 3, std::nullopt, "Some(3)", false},
      {"kill -KILL $$", std::nullopt, SIGKILL, "None", false},
      {"kill -TERM $$", std::nullopt, SIGTERM, "None", false},
  };
  for (const Case& c : cases) {
    auto run = run_and_capture(shell(c.script));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->status.code, c.code) << c.script;
    EXPECT_EQ(run->status.signal, c.signal) << c.script;
    EXPECT_EQ(run->status.code_text(), c.code_text) << c.script;
    EXPECT_EQ(run->status.success(), c.success) << c.script;
  }
}

TEST(PosixProcess, WaitTimesOutThenGroupSignalEndsChildAndReapedPidIsNeverSignalled) {
  // The shell waits on its background sleep, so it keeps running until the sleep ends; a signal to
  // the whole group reaches both.
  auto started = spawn(shell("sleep 100 & wait"));
  ASSERT_TRUE(started.ok()) << started.error();
  ChildProcess child = std::move(started).value();
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  // A wait with a timeout returns no status when the child is still running, and try_wait likewise
  // returns nothing.
  EXPECT_FALSE(child.wait(20ms).has_value());
  EXPECT_FALSE(child.try_wait().has_value());

  ASSERT_TRUE(child.signal_group(SIGTERM));
  auto status = child.wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_TRUE(child.reaped());
  // Once the child is reaped, its pid may belong to another process, so both signal calls refuse
  // and return false.
  EXPECT_FALSE(child.signal(SIGKILL));
  EXPECT_FALSE(child.signal_group(SIGKILL));
  EXPECT_EQ(child.wait()->signal, SIGTERM) << "the status stays known after reaping";
}

TEST(PosixProcess, AChildReapedElsewhereIsLostNotExitedAndNeverTouchedAgain) {
  auto started = spawn(shell("exit 3"));
  ASSERT_TRUE(started.ok()) << started.error();
  ChildProcess child = std::move(started).value();
  int raw = 0;
  // Reaping it here takes the exit status away from child, so poll_exit can only get ECHILD.
  ASSERT_EQ(::waitpid(child.pid(), &raw, 0), child.pid());  // someone else reaps it

  const auto polled = child.poll_exit();
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error(), "No child processes (os error 10)");
  // After ECHILD the child counts as neither reaped nor owned; every later wait reports no status
  // and every signal call returns false, even signal 0.
  EXPECT_FALSE(child.reaped()) << "its end is unknown: no exit status";
  EXPECT_FALSE(child.owns_pid());
  EXPECT_EQ(child.poll_exit().error(), polled.error());
  EXPECT_FALSE(child.try_wait().has_value());
  EXPECT_FALSE(child.wait(10ms).has_value());
  EXPECT_FALSE(child.wait().has_value());
  EXPECT_FALSE(child.signal(0));
  EXPECT_FALSE(child.signal_group(0));
  EXPECT_FALSE(child.signal_tree(0));
}

TEST(PosixProcess, OutputsGoToPipesNullOrAppendedFile) {
  const auto log = sandbox_dir() / "logs" / "child.log";
  std::filesystem::create_directories(log.parent_path());
  write_text_file(log, "before\n");
  ::chmod(log.c_str(), 0640);
  const auto new_log = sandbox_dir() / "logs" / "new.log";
  // Once for an existing log holding "before" with mode 0640 and once for a file that does not
  // exist yet: appending keeps the old text, and a new file is created with mode 0600.
  for (const auto& target : {log, new_log}) {
    SpawnOptions options = shell("echo out; echo err >&2");
    options.stdout_target = OutputTarget::null();
    options.stderr_target = OutputTarget::append_to(target);
    auto started = spawn(options);
    ASSERT_TRUE(started.ok()) << started.error();
    // Neither output is a pipe here, so both descriptors are -1; the spawn at the end uses the
    // default targets and gets a readable stdout pipe.
    EXPECT_EQ(started->stdout_fd(), -1);
    EXPECT_EQ(started->stderr_fd(), -1);
    EXPECT_TRUE(started->wait()->success());
  }
  EXPECT_EQ(testing::read_text_file(log), "before\nerr\n");
  EXPECT_EQ(testing::read_text_file(new_log), "err\n");
  struct stat info {};
  ASSERT_EQ(::stat(new_log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto piped = spawn(shell("echo hello"));
  ASSERT_TRUE(piped.ok());
  EXPECT_EQ(read_line(piped->stdout_fd()), "hello");
  EXPECT_TRUE(piped->wait()->success());
}

TEST(PosixProcess, DroppedChildIsReapedNotLeftAZombie) {
  // Already ended when dropped: reaped on the spot.
  pid_t ended_pid = -1;
  {
    auto started = spawn(shell("exit 0"));
    ASSERT_TRUE(started.ok());
    ended_pid = started->pid();
    wait_for_exit_without_reaping(ended_pid);
    EXPECT_FALSE(process_running(ended_pid)) << "a zombie is not running";
    // A zombie has a /proc entry with an owner but is not running; leaving the block drops the
    // child, which must reap it then.
    EXPECT_TRUE(process_owner(ended_pid).has_value()) << "but it still exists";
  }
  EXPECT_FALSE(process_owner(ended_pid).has_value());

  // Still running when dropped: the reaper collects it once it ends.
  pid_t running_pid = -1;
  {
    auto started = spawn(shell("sleep 100"));
    ASSERT_TRUE(started.ok());
    running_pid = started->pid();
  }
  // Dropping a running child neither kills nor reaps it; after the SIGKILL it is collected some
  // time later, hence the polling.
  EXPECT_TRUE(process_running(running_pid));
  ASSERT_EQ(::kill(running_pid, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return !process_owner(running_pid).has_value(); }));
}

TEST(PosixProc, DescendantsAreListedAndTheWholeTreeIsSignalled) {
  // The grandchild's name holds blanks and parentheses, as /proc/PID/stat's
  // comm field may.
  const auto odd = sandbox_dir() / "a) b (c";
  std::filesystem::create_symlink("/bin/sleep", odd);
  // The outer shell prints the odd sleep's pid before it starts the inner shell, so the first line
  // read is odd_pid and the second is the inner sleep's pid.
  auto started = spawn(shell("\"$1\" 100 & echo $!; sh -c 'sleep 100 & echo $!; wait' & wait", {odd.string()}));
  ASSERT_TRUE(started.ok()) << started.error();
  ChildProcess child = std::move(started).value();
  const pid_t odd_pid = std::stoi(read_line(child.stdout_fd()));
  const pid_t grandchild = std::stoi(read_line(child.stdout_fd()));

  const auto descendants = process_descendants(child.pid());
  EXPECT_NE(std::find(descendants.begin(), descendants.end(), odd_pid), descendants.end());
  EXPECT_NE(std::find(descendants.begin(), descendants.end(), grandchild), descendants.end());
  // The descendants must be parsed from stat despite the ") b (" in the odd name, so the comm
  // field ends only at the last ')'.
  EXPECT_EQ(descendants.size(), 3u) << "the odd sleep, the inner shell and its sleep";
  EXPECT_TRUE(process_running(odd_pid));
  EXPECT_EQ(process_owner(odd_pid), ::getuid());

  EXPECT_TRUE(child.signal_tree(SIGKILL));
  // signal_tree reaches the child as well as its descendants, so the child's own status shows
  // SIGKILL.
  EXPECT_EQ(child.wait(10s)->signal, SIGKILL);
  EXPECT_FALSE(child.signal_tree(SIGKILL)) << "never a reaped pid";
  EXPECT_TRUE(eventually([&] { return !process_running(odd_pid) && !process_running(grandchild); }));
}

TEST(PosixProc, LookUpsOfTheRunningTestProcess) {
  const pid_t self = ::getpid();
  EXPECT_EQ(process_owner(self), ::getuid());
  EXPECT_TRUE(process_running(self));
  EXPECT_TRUE(processes_in_session(0).empty());
  const auto rss = resident_memory_bytes(self);
  ASSERT_TRUE(rss.has_value());
  EXPECT_GT(*rss, 100'000u);
  const auto uptime = process_uptime(self);
  ASSERT_TRUE(uptime.has_value());
  EXPECT_LT(uptime->count(), 120);

  // Kill treats 0 and -1 as groups rather than one process; each look-up must report no process,
  // and signal_process_tree must send nothing.
  for (pid_t absent : {0, -1, 0x3fffffff}) {
    EXPECT_FALSE(process_owner(absent).has_value()) << absent;
    EXPECT_FALSE(process_running(absent)) << absent;
    EXPECT_FALSE(resident_memory_bytes(absent).has_value()) << absent;
    EXPECT_FALSE(signal_process_tree(absent, 0)) << absent;
  }
}

// The test's own session can have its leader outside our pid namespace
// (getsid answers 0 there), so the test makes a session of its own.
TEST(PosixProc, ProcessesInASessionOfOurOwn) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t leader = ::fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    ::close(ready[0]);
    // The byte is written only after setsid and the inner fork, so by the time the parent's read
    // returns, both session members exist.
    if (::setsid() < 0) ::_exit(1);
    if (::fork() == 0) {
      ::pause();
      ::_exit(0);
    }
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  const auto members = processes_in_session(leader);
  // The session holds exactly the leader and its child; the test process is outside it, since the
  // leader called setsid.
  EXPECT_EQ(members.size(), 2u) << "the leader and its child";
  EXPECT_NE(std::find(members.begin(), members.end(), leader), members.end());
  EXPECT_EQ(std::find(members.begin(), members.end(), ::getpid()), members.end());

  // The leader is reaped here; its child, once the leader is gone, is reparented and reaped
  // elsewhere.
  for (pid_t member : members) ::kill(member, SIGKILL);
  ::waitpid(leader, nullptr, 0);
}

TEST(PosixPath, JoinDropsEmptyEntriesAndLookUpSkipsThem) {
  EXPECT_EQ(join_path_entries({"", "/a", "", "/b", ""}), "/a:/b");
  EXPECT_EQ(join_path_entries({""}), "");
  // An empty entry means "the current directory" to a shell: never searched.
  const auto cwd = sandbox_dir() / "cwd";
  write_text_file(cwd / "tool", "#!/bin/sh\n");
  ::chmod((cwd / "tool").c_str(), 0755);
  // The current directory now holds an executable tool, so a search that took an empty entry to
  // mean "." would find it here.
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_FALSE(find_in_path("tool", ":").has_value());
  EXPECT_FALSE(find_in_path("tool", "").has_value());
  EXPECT_EQ(find_in_path("tool", "/nonexistent:" + cwd.string()), cwd / "tool");
  EXPECT_FALSE(find_in_path("tool", "/nonexistent:" + sandbox_dir().string())) << "a directory is not a program";
}

}  // namespace
}  // namespace brimvale::posix
