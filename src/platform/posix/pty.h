// Pseudo terminals: open a master/child pair of a given size, start a program
// as the leader of a new session whose controlling terminal is the child side,
// read its output, write its input with a time limit, resize it, and end every
// process of that session.
//
// Order of a terminal's life:
//   open_pty -> spawn_in_pty(child_side) -> release child_side ->
//   reader thread: PtyReader::read until it answers 0 (end of output) ->
//   PtyProcess::kill_session -> PtyMaster::close -> PtyProcess::wait.
//
// Reading and writing the master: pty_io.h.
//
// The child side of fork only calls async-signal-safe functions: argv, the
// environment, the program path and the working directory are all resolved
// before fork. An exec failure reaches the parent through a close-on-exec
// pipe as the os error text. Nothing here ever waits on any pid but the
// terminal's own shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/process.h"
#include "platform/posix/pty_io.h"
#include "platform/posix/unique_fd.h"
#include "support/result.h"

namespace brimvale::posix {

struct PtySize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

// What a terminal runs.
struct PtyCommand {
  // A name without "/" is looked up along the PATH of `environment`, and used
  // unchanged (so exec fails with "not found") when no file is found.
  std::string program;
  std::vector<std::string> args;  // without the program name
  // The complete environment of the program (nothing is inherited).
  EnvironmentList environment;
  // Used when it is an existing directory; else the HOME of `environment`
  // when that is an existing directory; else the caller's own directory.
  std::optional<std::filesystem::path> working_dir;
};

// What a terminal does with a key it takes in: nothing special (a program
// in raw mode reads it as a byte); a signal to the foreground (the interrupt,
// quit or suspend character, with signals on), dropping its unread input; or
// the end of the input (the end-of-file character, while it hands out lines).
enum class KeyAction { kNone, kSignal, kEndOfFile };

// The controlling end: resizing, closing, and handing out readers/writers.
class PtyMaster {
 public:
  explicit PtyMaster(std::shared_ptr<PtyChannel> channel) : channel_(std::move(channel)) {}
  PtyMaster(PtyMaster&&) noexcept = default;
  PtyMaster& operator=(PtyMaster&&) noexcept = default;
  ~PtyMaster();

  Status resize(PtySize size);
  // The terminal's foreground process group: the shell's own while it waits
  // at its prompt, a command's while that runs.
  Result<pid_t> foreground_group() const;
  // The device number of the child side: what a process that reads this
  // terminal has as its standard input.
  Result<dev_t> child_device() const;
  // What the terminal does on receipt of `byte` in its present modes.
  KeyAction key_action(char byte) const;
  // Whether the terminal hands out whole lines (canonical mode): false once
  // a program took its keys one by one (an editor, a line editor's prompt).
  bool hands_out_lines() const;
  // Drops the input the terminal has not handed to the program yet: what
  // waits to enter the line discipline and what waits in it to be read.
  Status drop_unread_input();
  PtyReader reader() const { return PtyReader(channel_); }
  PtyWriter writer() const { return PtyWriter(channel_); }
  // Wakes every reader and writer for good (see the header comment). The
  // descriptor itself is closed once the last reader and writer are gone.
  // Called again, or on a moved-from master, it does nothing.
  void close();
  // A duplicate of the closing signal: readable once close() has run.
  UniqueFd closing_notifier() const;
  int fd() const;

 private:
  std::shared_ptr<PtyChannel> channel_;
};

struct OpenedPty {
  PtyMaster master;
  UniqueFd child_side;  // release it once the program has started
};

// Opens a pseudo terminal of `size`; both descriptors close-on-exec.
Result<OpenedPty> open_pty(PtySize size);

// The program started by spawn_in_pty: leader of its own session.
class PtyProcess {
 public:
  PtyProcess() = default;
  PtyProcess(PtyProcess&& other) noexcept;
  PtyProcess& operator=(PtyProcess&& other) noexcept;
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  // An unreaped program is reaped: at once when it has ended, else by a
  // detached thread that waits for this pid alone.
  ~PtyProcess();

  pid_t pid() const { return pid_; }  // also the session id
  // Whether the program has ended, without reaping it (so its pid, and with
  // it the session id, stays reserved). Fails when the pid is not ours.
  Result<bool> has_exited();
  // Reaps the program; none on time-out. `timeout` none waits without limit.
  std::optional<ExitStatus> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  bool reaped() const { return status_.has_value(); }
  // SIGKILL to every process of this user in the program's session (the
  // program, its background jobs in their own process groups, their
  // children), scanning again until none is left alive. Only before the
  // program is reaped: until then its pid cannot name another session.
  void kill_session();
  // A descriptor that becomes readable when the program ends (a pidfd);
  // invalid on kernels without pidfds.
  UniqueFd exit_notifier() const;

 private:
  friend Result<PtyProcess> spawn_in_pty(const UniqueFd& child_side, const PtyCommand& command);
  // Reaps or hands the pid to a reaper thread, and forgets it.
  void abandon();
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<ExitStatus> status_;
};

// Starts `command` on the child side of a terminal: new session, the child
// side as controlling terminal and as descriptors 0 to 2, every other
// descriptor closed, signal dispositions and mask back to the defaults.
Result<PtyProcess> spawn_in_pty(const UniqueFd& child_side, const PtyCommand& command);

// The window size the terminal reports (for tests and diagnostics).
Result<PtySize> pty_size(int fd);

}  // namespace brimvale::posix
