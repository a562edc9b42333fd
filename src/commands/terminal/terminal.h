// The embedded terminal: sessions the pages open, each a shell on a pseudo
// terminal with the gateway's environment, fed by terminal_write and
// terminal_resize, sending its output as "terminal-output" {id, data} and its
// end as "terminal-output" (the exit text) then "terminal-exit" {id}.
//
// Ids are "term-{n}", n counting from 1 per process; a creation takes its
// number before anything can fail, so a failed creation uses one up.
//
// Locking: `sessions` is held only to look up, insert or remove an entry (and
// for the exit poll); nothing that can block runs under it. A write holds its
// own session's write lock, waits at most Timing::write_limit for the shell to
// take input, and fails at once when the session is destroyed, so a shell
// that stops reading holds up nobody but its own writers. `next_id` and
// `sessions` are never held together.
//
// Ending a session (destroy, the shell's own exit, the teardown) kills every
// process of our user in the shell's session, background jobs in their own
// process groups included, closes the terminal and reaps the shell.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "commands/terminal/terminal_environment.h"
#include "platform/posix/pty.h"
#include "platform/posix/wake_signal.h"
#include "shell/app_handle.h"
#include "support/result.h"

namespace brimvale::terminal {

inline constexpr const char* kOutputEvent = "terminal-output";
inline constexpr const char* kExitEvent = "terminal-exit";
inline constexpr const char* kExitText = "\r\n[进程已退出]\r\n";

struct Timing {
  // How long one terminal_write waits for a shell that takes no input.
  std::chrono::milliseconds write_limit{10000};
  // The exit watcher's check period (the shell's end usually wakes it at once).
  std::chrono::milliseconds exit_check{1000};
  // How long the exit watcher lets the reader pass on the last output before
  // the exit text.
  std::chrono::milliseconds output_drain{2000};
  // How long ending a session waits to reap the killed shell before a reaper
  // thread takes it over.
  std::chrono::milliseconds reap_limit{5000};
  // How long the teardown waits for the sessions' threads to end.
  std::chrono::milliseconds teardown_threads{2000};
};

// How the reader paces the output to the page, so that a page whose emulator
// falls behind holds the shell back (as a real terminal does, by not reading)
// instead of losing output or piling it up in memory. A key typed during a
// flood echoes only after everything sent before it, so the output in flight
// is kept to what the page takes in `answer_within` (see OutputPace).
struct OutputLimits {
  // The reader stops reading while this much output is sent and not yet
  // answered by the page; the pseudo terminal's buffer then fills and the
  // shell's writes wait. The most the bound grows to.
  std::size_t unanswered = std::size_t{4} << 20;
  // The least the bound shrinks to, however slow the page.
  std::size_t least_unanswered = std::size_t{64} << 10;
  // While the page is busy with earlier output, what is read is gathered
  // into one event of up to this much, and of at most a quarter of the
  // bound (fewer, larger events, while the page always has more queued).
  std::size_t batch = std::size_t{1} << 20;
  // How long output may wait in the page before it is taken in.
  std::chrono::milliseconds answer_within{250};
};

// The bound on unanswered output, following the page's pace: an answer that
// came later than `answer_within` after its output was sent shrinks it
// toward what the page takes in that time; one that came in less than half
// of it lets the bound grow, while the bound holds the reader back. Each
// change waits for the answer to output sent after it, so that one slow
// stretch is not counted again by every answer already on its way.
class OutputPace {
 public:
  explicit OutputPace(const OutputLimits& limits);
  std::size_t bound() const { return bound_; }
  // What one event carries at most while the page is busy.
  std::size_t batch() const;
  // Given with output sent now, and back with its answer.
  std::uint64_t round() const { return round_; }
  // The bound keeps the reader's next batch waiting for an answer.
  void held_back() { held_back_ = true; }
  void answered(std::uint64_t round_sent, std::chrono::steady_clock::duration waited);

 private:
  OutputLimits limits_;
  // The least bound: limits_.least_unanswered, or less where the most is.
  std::size_t least_;
  std::size_t bound_;
  std::uint64_t round_ = 0;
  bool held_back_ = false;
};

struct TerminalOptions {
  Timing timing;
  OutputLimits output;
  // The shell to run instead of the chosen one (tests).
  std::optional<ShellCommand> shell;
};

// Set once by the reader thread when it has sent its last chunk.
struct ReaderFinished {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  void set();
  bool wait_for(std::chrono::milliseconds limit);
};

// Output of one session sent to the page and not yet answered. The reader
// adds what it sends; the page's answers (on any thread) take it off again,
// set the pace and wake the reader.
class OutputBacklog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // One event's output on its way to the page.
  struct Sent {
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point at;
    std::uint64_t round = 0;
  };
  // The os error text when the wake-up cannot be made. `clock` stands in for
  // the steady clock in tests.
  static Result<std::shared_ptr<OutputBacklog>> make(const OutputLimits& limits = {}, Clock clock = {});
  OutputBacklog(posix::WakeSignal wake, const OutputLimits& limits, Clock clock);

  Sent add(std::size_t bytes);
  void answer(const Sent& sent);
  std::size_t unanswered() const;
  // The pace's bound and batch (see OutputPace).
  std::size_t bound() const;
  std::size_t batch() const;
  // Readable after an answer, until cleared.
  int wake_fd() const { return wake_.fd(); }
  void clear_wake() const { wake_.clear(); }

 private:
  posix::WakeSignal wake_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::size_t unanswered_ = 0;
  OutputPace pace_;
};

// One live session: the value of a `sessions` entry.
struct TerminalSession {
  posix::PtyWriter writer;
  posix::PtyMaster master;
  posix::PtyProcess child;
  std::shared_ptr<ReaderFinished> reader_finished;
  // One write at a time into this session's input.
  std::mutex write_mutex;
  // Guards `master` between resizes and the session's end.
  std::mutex master_mutex;
  // The arrival of the resize applied last (under master_mutex): one sent
  // earlier whose body runs later must not undo it.
  std::uint64_t resized_at = 0;
  // The arrivals (shell::next_arrival) of the latest key that ends or stops
  // what reads the terminal (Ctrl-C, Ctrl-Z, Ctrl-D), and of the latest one
  // of them that signals (and so made room for itself): a write sent before
  // the first never starts when its body runs after the key's, and one sent
  // before the second stops where it is.
  std::atomic<std::uint64_t> ended_at{0};
  std::atomic<std::uint64_t> interrupted_at{0};
  // The file the shell runs, read once its exec succeeded: a shell that has
  // replaced itself (`exec cat`) runs another one. None when unreadable.
  std::optional<std::filesystem::path> shell_executable;

  TerminalSession(posix::PtyWriter w, posix::PtyMaster m, posix::PtyProcess c, std::shared_ptr<ReaderFinished> r)
      : writer(std::move(w)), master(std::move(m)), child(std::move(c)), reader_finished(std::move(r)) {}
  // Kills every process of the session, closes the terminal (waking its reader
  // and writers) and reaps the shell within `reap_limit`.
  void end(std::chrono::milliseconds reap_limit);
};

// Counts the sessions' running threads, so the teardown can wait for them.
struct ThreadCount {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  void add();
  void remove();
  bool wait_for_none(std::chrono::milliseconds limit);
};

class TerminalState : public std::enable_shared_from_this<TerminalState> {
 public:
  TerminalState() = default;
  explicit TerminalState(TerminalOptions options) : options_(std::move(options)) {}
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;
  // The teardown: every session ended as by terminate_all().
  ~TerminalState();

  const TerminalOptions& options() const { return options_; }

  // "term-{n}", advancing the counter.
  std::string take_id();
  // Inserts a created session.
  void insert(const std::string& id, std::shared_ptr<TerminalSession> session);
  std::shared_ptr<TerminalSession> find(const std::string& id);
  // Removes and answers the session of `id` (none when unknown).
  std::shared_ptr<TerminalSession> remove(const std::string& id);
  // Removes the session when its shell has ended (the exit watcher's poll).
  // kGone: no such session; kRunning; kEnded: removed into `ended`; kFailed:
  // the poll failed, the session stays.
  enum class ExitPoll { kGone, kRunning, kEnded, kFailed };
  ExitPoll remove_if_exited(const std::string& id, std::shared_ptr<TerminalSession>& ended);
  std::size_t session_count();

  // Ends every session (log line "[Terminal] 清理终端会话: {}" each), then
  // waits a bounded time for their threads. Safe to call more than once.
  void terminate_all();

  const std::shared_ptr<ThreadCount>& threads() const { return threads_; }

 private:
  // Takes every session out of the map and ends each (log line per session).
  void end_every_session();

  TerminalOptions options_;
  std::mutex sessions_mutex_;
  std::unordered_map<std::string, std::shared_ptr<TerminalSession>> sessions_;
  std::mutex next_id_mutex_;
  std::uint32_t next_id_ = 1;
  std::shared_ptr<ThreadCount> threads_ = std::make_shared<ThreadCount>();
};

// Who reads the terminal's input now. kShell: the shell itself, at its
// prompt (the foreground group is the shell's, nothing else lives in it, and
// the shell's pid still runs the shell's program). kProgram: surely a
// program other than a shell (in a job's group, in the shell's place after
// `exec`, or in the shell's own group with job control off) that reads this
// terminal now: it waits in a read of it, or took the keys one by one and
// waits for input. kUnknown: a look-up failed or neither holds (another
// shell started from this one, a program that reads nothing, a job with job
// control off that reads no terminal, beside the prompt).
enum class Foreground { kShell, kProgram, kUnknown };
Foreground foreground_of(TerminalSession& session);

// Whom a terminal_write is for: anyone, or only the shell at its prompt, or
// only a program that surely reads the terminal.
enum class WriteTarget { kAnyone, kShellOnly, kProgramOnly };

// --- the four commands (bodies of the command table's rows) ---

// Opens a session of `cols` x `rows` (80 x 24 when absent); answers its id.
Result<std::string> terminal_create(const shell::AppHandle& app, std::optional<std::uint16_t> cols,
                                    std::optional<std::uint16_t> rows);
// Writes `data` into the session's input; answers whether it was written.
// With a target other than kAnyone, `data` is written only while the
// foreground is that target (see Foreground) and dropped whole otherwise:
// what is meant for the shell's prompt (a nudge, `clear`) must never reach a
// program it runs, and a refused command's line end may reach only a
// program, never the prompt. Empty `data` writes nothing (false), and so
// does a write sent before a key that ends or stops the program (Ctrl-C,
// Ctrl-Z, Ctrl-D; `arrival` is the call's place in the order sent, a number
// taken now when absent), unless it is such a key too.
Result<bool> terminal_write(const shell::AppHandle& app, const std::string& id, const std::string& data,
                            WriteTarget target = WriteTarget::kAnyone,
                            std::optional<std::uint64_t> arrival = std::nullopt);
// A resize sent before the one applied last (`arrival`, as for a write)
// changes nothing.
Status terminal_resize(const shell::AppHandle& app, const std::string& id, std::uint16_t cols, std::uint16_t rows,
                       std::optional<std::uint64_t> arrival = std::nullopt);
// Never fails; an unknown id is only logged.
void terminal_destroy(const shell::AppHandle& app, const std::string& id);

// Ends every session of the registered TerminalState; nothing without one.
// For every way the client ends; safe to call twice.
void terminate_all_sessions(const shell::AppHandle& app);

// --- the session threads (terminal_create starts them) ---

// Sends the output of `reader` as "terminal-output" events until it ends,
// paced by the page's answers through `backlog` (see OutputLimits).
void terminal_reader_thread(std::string id, shell::AppHandle app, posix::PtyReader reader,
                            std::shared_ptr<OutputBacklog> backlog, std::shared_ptr<ReaderFinished> finished);
// Notices the end of the shell, removes the session, passes on the last
// output and sends the exit text and "terminal-exit".
void terminal_exit_watcher(std::string id, shell::AppHandle app, std::weak_ptr<TerminalState> state,
                           posix::UniqueFd exit_notifier, posix::UniqueFd closing_notifier);

}  // namespace brimvale::terminal
