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
// The master descriptor is non-blocking, and every duplicate shares that flag
// (it belongs to the open file, not to the descriptor); so readers and writers
// wait in poll(), never in read() or write(). A closing signal (an eventfd)
// wakes every reader and writer of the terminal once PtyMaster::close runs:
// readers then drain what is buffered and end, writers fail at once.
//
// The child side of fork only calls async-signal-safe functions: argv, the
// environment, the program path and the working directory are all resolved
// before fork. An exec failure reaches the parent through a close-on-exec
// pipe as the os error text. Nothing here ever waits on any pid but the
// terminal's own shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/process.h"
#include "support/result.h"

namespace brimvale::posix {

// An owned descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();
  // A close-on-exec duplicate; invalid when it cannot be made.
  UniqueFd duplicate() const;

 private:
  int fd_ = -1;
};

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

// The terminal's descriptors shared by its master, writer and readers.
struct PtyChannel;

// Reads the terminal's output; one per reader thread.
class PtyReader {
 public:
  explicit PtyReader(std::shared_ptr<PtyChannel> channel) : channel_(std::move(channel)) {}
  // Waits for output and reads at most `buffer.size()` bytes. 0 means the end
  // of the output: every child-side descriptor is closed (EIO), or the master
  // was closed and what was buffered has been read. Other errors are the os
  // error text.
  Result<std::size_t> read(std::span<char> buffer);

  // What read_or_wake() found.
  struct Read {
    std::size_t bytes = 0;  // bytes read into the buffer
    bool ended = false;     // the end of the output (as read() answering 0)
  };
  // Waits until there is output to read (only while `want_output`), the
  // master is closed, or `wake_fd` (-1: none) is readable, and then reads
  // what is buffered without waiting again. Woken by `wake_fd` alone it
  // answers 0 bytes, not ended; the caller clears that signal. Once the
  // master is closed it reads whether or not output is wanted, so the last
  // output is drained and the end is reached.
  Result<Read> read_or_wake(std::span<char> buffer, bool want_output, int wake_fd);
  // Whether the master has been closed (seen by a read).
  bool closing() const { return closing_seen_; }

 private:
  std::shared_ptr<PtyChannel> channel_;
  bool closing_seen_ = false;
};

// Writes the terminal's input.
class PtyWriter {
 public:
  explicit PtyWriter(std::shared_ptr<PtyChannel> channel) : channel_(std::move(channel)) {}
  // Writes every byte, waiting for room at most `limit` at a stretch (each
  // byte taken starts it again). Fails when the time is up (what was written
  // stays written), when the master is closed, or with the os error text.
  Status write_all(std::string_view bytes, std::chrono::milliseconds limit);

 private:
  std::shared_ptr<PtyChannel> channel_;
};

// The controlling end: resizing, closing, and handing out readers/writers.
class PtyMaster {
 public:
  explicit PtyMaster(std::shared_ptr<PtyChannel> channel) : channel_(std::move(channel)) {}
  PtyMaster(PtyMaster&&) noexcept = default;
  PtyMaster& operator=(PtyMaster&&) noexcept = default;
  ~PtyMaster();

  Status resize(PtySize size);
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
