// Child processes: start with an argument vector, a working directory and an
// environment prepared before fork; standard input from /dev/null; each child
// in its own process group; every descriptor of ours close-on-exec. Captured
// output is drained from both pipes together with poll(), so a child that
// writes megabytes to one stream never deadlocks on the other.
//
// The child side after fork only calls async-signal-safe functions and ends
// with _exit(127) when exec fails; the failure reaches the parent as an error.
//
// The parts live in process_spawn.cc (spawning, PATH), process_wait.cc
// (waiting and reaping), process_tree.cc (stopping a tree) and
// proc_lookups.cc (the /proc look-ups).
//
// SIGPIPE: the first spawn sets it to "ignored" for the whole client (see
// ignore_broken_pipe_signal), so a write to a pipe whose reader has gone fails
// with EPIPE instead of ending the client; every child gets the default back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "support/result.h"

namespace brimvale::posix {

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

// Where a child's stdout or stderr goes.
struct OutputTarget {
  enum class Kind { kPipe, kNull, kAppendToFile, kInherit };
  Kind kind = Kind::kPipe;
  std::filesystem::path file;  // kAppendToFile: created with mode 0600 when new

  static OutputTarget pipe() { return {Kind::kPipe, {}}; }
  static OutputTarget null() { return {Kind::kNull, {}}; }
  static OutputTarget append_to(std::filesystem::path path) { return {Kind::kAppendToFile, std::move(path)}; }
  // The parent's own stream (a program started to outlive its starter).
  static OutputTarget inherit() { return {Kind::kInherit, {}}; }
};

struct SpawnOptions {
  // The program: a path with a "/" is used as it is; a bare name is looked up
  // along the PATH of the child's environment (before fork).
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::optional<std::string> argv0;  // argv[0]; the program when empty
  std::optional<std::filesystem::path> working_dir;
  // The child's environment: the parent's (unless clear_environment), then
  // these set in order (a later entry replaces an earlier one of that name).
  EnvironmentList environment;
  bool clear_environment = false;
  std::vector<std::string> remove_variables;
  OutputTarget stdout_target = OutputTarget::pipe();
  OutputTarget stderr_target = OutputTarget::pipe();
  // A session of its own instead of only a process group: a program that
  // must outlive the client (an update's installer).
  bool new_session = false;
};

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
  // "Some(1)" or "None", as the client's texts write an optional exit code.
  std::string code_text() const;
};

struct CapturedOutput {
  std::string stdout_bytes;  // raw bytes; decode with utf8::decode_lossy
  std::string stderr_bytes;
  ExitStatus status;
};

// Runs the program to its end and captures both outputs (stdout/stderr
// targets are forced to pipes) whole: what it wrote before it ended. It
// answers when the process ends, even when a background process it left
// behind still holds its outputs open. Fails only when it could not be
// started.
Result<CapturedOutput> run_and_capture(SpawnOptions options);

// A started child. Not thread-safe: callers that share one serialise access
// (the supervisor holds its lock on `child`). Owns the pid until it is
// reaped (wait(), try_wait(), poll_exit()) or lost (waitpid failed: the child
// was reaped elsewhere); after that the signal calls refuse to touch the
// (possibly reused) pid and waitpid is never called on it again.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Dropping an unreaped child hands it to a reaper thread, so no zombie is
  // left behind.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool reaped() const { return status_.has_value(); }
  // Whether the pid is still this child's to signal: neither reaped nor lost.
  bool owns_pid() const { return pid_ > 0 && !status_ && !lost_; }

  // The exit status when the child has ended (reaps it), none while it runs;
  // an error text when waitpid fails, that time and every time after (the
  // child is lost: its end is unknown, and it is no exit).
  Result<std::optional<ExitStatus>> poll_exit();
  // poll_exit() without the error: none while it runs or once it is lost.
  std::optional<ExitStatus> try_wait();
  // Waits for the end; `timeout` none waits without limit. None on time-out
  // and when the child is lost (poll_exit() then answers why).
  std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Sends `signal_number` to the child's process group; refused (false) once
  // the child was reaped.
  bool signal_group(int signal_number);
  bool signal(int signal_number);
  // Sends `signal_number` to the child and every descendant of it that
  // belongs to this user (signal_process_tree); refused once reaped.
  bool signal_tree(int signal_number);

  // Pipe ends when the target was kPipe (-1 otherwise); the caller reads them.
  int stdout_fd() const { return stdout_fd_.get(); }
  int stderr_fd() const { return stderr_fd_.get(); }
  // Takes ownership of a pipe end away from the child object.
  int release_stdout_fd();
  int release_stderr_fd();

 private:
  friend Result<ChildProcess> spawn(SpawnOptions options);
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::optional<std::string> lost_;  // why waitpid failed
  UniqueFd stdout_fd_;
  UniqueFd stderr_fd_;
};

Result<ChildProcess> spawn(SpawnOptions options);

// This process's environment in its order; a name set twice keeps its
// first place and its last value.
EnvironmentList current_environment();

// Sets SIGPIPE to ignored for the process. spawn() calls it once; the entry
// point may call it earlier so that sockets and pipes are covered from the
// start.
void ignore_broken_pipe_signal();

// The value of PATH for a child: `entries` joined with ':', empty entries
// dropped (an empty entry would mean the current directory).
std::string join_path_entries(const std::vector<std::string>& entries);
// Looks `name` up along `path_value`; none when not found or not executable.
std::optional<std::filesystem::path> find_in_path(const std::string& name, const std::string& path_value);

// --- processes by pid (from /proc) ---

// The owner uid of a live process; none when it does not exist.
std::optional<uid_t> process_owner(pid_t pid);
// True when the process exists and is not a zombie.
bool process_running(pid_t pid);
// Every descendant of `pid` (children first, then theirs), from /proc/*/stat.
std::vector<pid_t> process_descendants(pid_t pid);
// Sends `signal_number` to `pid` and all its descendants, only where the
// process belongs to this user. Answers whether `pid` itself was signalled.
bool signal_process_tree(pid_t pid, int signal_number);
// Every process of this user whose session id is `session_id`.
std::vector<pid_t> processes_in_session(pid_t session_id);
// The live (not zombie) processes of process group `group`, of any user;
// none when /proc cannot be listed.
std::optional<std::vector<pid_t>> live_processes_in_group(pid_t group);
// The device of the character device a process reads as its standard input
// (a terminal, /dev/null); none for anything else or when it cannot be read.
std::optional<dev_t> process_input_device(pid_t pid);
// What the threads of a process wait in right now (/proc/PID/task/*/syscall):
// a read of the character device `device` (or of /dev/tty, `device` being
// its controlling terminal), or a wait for any of several
// descriptors (poll, select, epoll). Neither while they run, wait for
// anything else, or cannot be looked at.
struct InputWait {
  bool reads_device = false;
  bool polls = false;
};
InputWait process_input_wait(pid_t pid, dev_t device);
// Every process of this user except this one.
std::vector<pid_t> own_user_processes();
// The file a process runs (/proc/PID/exe; a file replaced since has its
// " (deleted)" mark removed); none when it cannot be read.
std::optional<std::filesystem::path> process_executable(pid_t pid);
// Sends `signal_number` to `pid` when it belongs to this user. An error text
// when it could not be sent; a process that is already gone is no error.
Status signal_own_process(pid_t pid, int signal_number);
// Waits until the process has ended (a zombie counts as ended) or `timeout`
// passes; answers whether it ended. Any process, not only a child.
bool wait_for_process_end(pid_t pid, std::chrono::milliseconds timeout);

// --- this process's own children, whoever started them ---

// The children of this process (from /proc): running, or ended and not yet
// reaped. Helpers a library started count too.
std::vector<pid_t> own_children();
// Waits up to `timeout` in all for `children` to end, reaps those that ended
// (one that someone else reaped meanwhile is simply gone) and answers those
// still running.
std::vector<pid_t> reap_children(const std::vector<pid_t>& children, std::chrono::milliseconds timeout);
// Children this process has not started itself, found at its start (what an
// earlier image left before it re-executed the program in place): each is
// reaped once it ends, by a thread, so none stays a zombie.
void adopt_inherited_children();
// A process's arguments after the program path (/proc/PID/cmdline); empty
// when they cannot be read.
std::vector<std::string> process_arguments(pid_t pid);
// The same, none while its command line reads empty: a program that is still
// being started (the kernel lets the process that spawned it go on before
// the new program's arguments are in place; under load for a while) or one
// whose arguments cannot be read.
std::optional<std::vector<std::string>> settled_process_arguments(pid_t pid);
// This process's arguments after the program path (/proc/self/cmdline).
std::vector<std::string> own_arguments();
// Ends this process at once with `code` after flushing the C streams: no
// destructors or exit handlers run while other threads are still working.
[[noreturn]] void exit_now(int code);

// Resident memory in bytes (VmRSS) and start time, for status reports.
std::optional<unsigned long long> resident_memory_bytes(pid_t pid);
std::optional<std::chrono::seconds> process_uptime(pid_t pid);

}  // namespace brimvale::posix
