// The session record and the commands that work on existing sessions:
// terminal_write, terminal_resize, terminal_destroy and the teardown.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "commands/terminal/terminal.h"
#include "platform/posix/process.h"
#include "shell/ipc.h"
#include "support/log.h"

namespace brimvale::terminal {

namespace {
std::string unknown_session(const std::string& id) { return fmt::format("终端会话 {} 不存在", id); }

// Whether `executable` is a shell this system lists (/etc/shells names links
// such as /bin/sh, so each entry is compared as the file it leads to).
bool is_listed_shell(const std::filesystem::path& executable) {
  std::ifstream shells("/etc/shells");
  for (std::string entry; std::getline(shells, entry);) {
    if (entry.empty() || entry.front() != '/') continue;
    std::error_code failed;
    if (std::filesystem::canonical(entry, failed) == executable && !failed) return true;
  }
  return false;
}

// A process surely runs a program other than a shell: one whose executable
// cannot be read (another user's, a set-user-ID one) may be a shell as well.
bool runs_a_program(const TerminalSession& session, pid_t pid) {
  const auto executable = posix::process_executable(pid);
  if (!executable) return false;
  if (session.shell_executable && *executable == *session.shell_executable) return false;
  return !is_listed_shell(*executable);
}

// Whether a program among `members` surely takes what is typed now: it waits
// in a read of this terminal, or it took the keys one by one (an editor, a
// line editor's prompt) and waits for input. One that reads nothing (sleep,
// a build, a screen that only redraws) leaves a line end waiting in the
// terminal, and the shell would run the line after it. A process of the
// shell's group with another input (a background job with job control off,
// whose input is /dev/null) is none of them.
bool program_takes_typed_lines(TerminalSession& session, const std::vector<pid_t>& members) {
  Result<dev_t> terminal = make_error("");
  bool keys_one_by_one = false;
  {
    std::lock_guard lock(session.master_mutex);
    terminal = session.master.child_device();
    keys_one_by_one = !session.master.hands_out_lines();
  }
  if (!terminal.ok()) return false;
  return std::any_of(members.begin(), members.end(), [&](pid_t member) {
    if (!runs_a_program(session, member)) return false;
    const posix::InputWait wait = posix::process_input_wait(member, *terminal);
    if (wait.reads_device) return true;
    return keys_one_by_one && wait.polls && posix::process_input_device(member) == *terminal;
  });
}

// Processes of the shell's own group other than the shell: a command run
// with job control off, or a background job then. A shell pid that runs
// another program (exec) is one of them.
Foreground foreground_in_shell_group(TerminalSession& session, const std::vector<pid_t>& members) {
  const pid_t shell = session.child.pid();
  const auto executable = posix::process_executable(shell);
  if (!executable || !session.shell_executable) return Foreground::kUnknown;
  const bool replaced = *executable != *session.shell_executable;
  if (!replaced &&
      std::all_of(members.begin(), members.end(), [shell](pid_t member) { return member == shell; })) {
    return Foreground::kShell;
  }
  return program_takes_typed_lines(session, members) ? Foreground::kProgram : Foreground::kUnknown;
}

void raise_to(std::atomic<std::uint64_t>& latest, std::uint64_t arrival) {
  std::uint64_t seen = latest.load();
  while (seen < arrival && !latest.compare_exchange_weak(seen, arrival)) {
  }
}

// A key written alone that ends or stops what reads the terminal. The part
// of a paste sent just before it may start after it: the shell would run it
// as commands once the program ended, so a write sent before the key whose
// body starts only now writes nothing. A program that reads no input (a
// busy loop) leaves its terminal full, and a signal's character written
// behind a paste would wait there for good. The terminal drops its unread
// input on a signal anyway: dropping it first makes room for the character,
// and a write under way (a paste's) stops rather than fill it again. False
// when `data` is not such a key in the terminal's present modes (a program
// in raw mode reads it as a byte).
bool mark_ending_key(TerminalSession& session, const std::string& data, std::uint64_t arrival) {
  if (data.size() != 1) return false;
  std::lock_guard lock(session.master_mutex);
  const posix::KeyAction action = session.master.key_action(data[0]);
  if (action == posix::KeyAction::kNone) return false;
  raise_to(session.ended_at, arrival);
  if (action != posix::KeyAction::kSignal) return true;
  raise_to(session.interrupted_at, arrival);
  if (Status dropped = session.master.drop_unread_input(); !dropped.ok()) {
    log::warn(log::target::kTerminal, "[Terminal] 丢弃未读输入失败: {}", dropped.error());
  }
  return true;
}
}  // namespace

// The shell leads its own session and process group; a command it runs as a
// job has a group of its own, one run with job control off shares the
// shell's, and `exec` keeps the shell's pid for another program.
Foreground foreground_of(TerminalSession& session) {
  const Result<pid_t> group = [&session] {
    std::lock_guard lock(session.master_mutex);
    return session.master.foreground_group();
  }();
  if (!group.ok()) return Foreground::kUnknown;
  const auto members = posix::live_processes_in_group(*group);
  if (!members) return Foreground::kUnknown;
  // A job's group with nobody left in it: the shell is about to take the
  // terminal back. A shell started as a job (bash in bash) reads its own
  // prompt: only a group with a program in it is a program's.
  if (*group != session.child.pid()) {
    return program_takes_typed_lines(session, *members) ? Foreground::kProgram : Foreground::kUnknown;
  }
  return foreground_in_shell_group(session, *members);
}

void ReaderFinished::set() {
  std::lock_guard lock(mutex);
  done = true;
  changed.notify_all();
}

bool ReaderFinished::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, limit, [this] { return done; });
}

void ThreadCount::add() {
  std::lock_guard lock(mutex);
  ++running;
}

void ThreadCount::remove() {
  std::lock_guard lock(mutex);
  --running;
  changed.notify_all();
}

bool ThreadCount::wait_for_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, limit, [this] { return running <= 0; });
}

void TerminalSession::end(std::chrono::milliseconds reap_limit) {
  // 1. No process of the session survives it: the shell's pid (and so the
  //    session id) stays reserved until it is reaped below.
  child.kill_session();
  // 2. Closing wakes the reader (it passes on what is buffered and ends) and
  //    fails any write still waiting for room.
  {
    std::lock_guard lock(master_mutex);
    master.close();
  }
  // 3. Reap the shell; one that does not go in time is left to a reaper
  //    thread when the session is released.
  [[maybe_unused]] const auto status = child.wait(reap_limit);
}

TerminalState::~TerminalState() { end_every_session(); }

void TerminalState::end_every_session() {
  std::unordered_map<std::string, std::shared_ptr<TerminalSession>> ending;
  {
    std::lock_guard lock(sessions_mutex_);
    ending.swap(sessions_);
  }
  for (auto& [id, session] : ending) {
    log::info(log::target::kTerminal, "[Terminal] 清理终端会话: {}", id);
    session->end(options_.timing.reap_limit);
  }
}

std::string TerminalState::take_id() {
  std::lock_guard lock(next_id_mutex_);
  return fmt::format("term-{}", next_id_++);
}

void TerminalState::insert(const std::string& id, std::shared_ptr<TerminalSession> session) {
  std::lock_guard lock(sessions_mutex_);
  sessions_[id] = std::move(session);
}

std::shared_ptr<TerminalSession> TerminalState::find(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second;
}

std::shared_ptr<TerminalSession> TerminalState::remove(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  auto session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

TerminalState::ExitPoll TerminalState::remove_if_exited(const std::string& id,
                                                        std::shared_ptr<TerminalSession>& ended) {
  std::lock_guard lock(sessions_mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return ExitPoll::kGone;
  // Only sessions still in the map are polled, and only under this lock, so
  // the poll never meets an end() of the same session.
  const Result<bool> exited = found->second->child.has_exited();
  if (!exited.ok()) return ExitPoll::kFailed;
  if (!*exited) return ExitPoll::kRunning;
  log::info(log::target::kTerminal, "[Terminal] 进程已退出: {}", id);
  ended = std::move(found->second);
  sessions_.erase(found);
  return ExitPoll::kEnded;
}

std::size_t TerminalState::session_count() {
  std::lock_guard lock(sessions_mutex_);
  return sessions_.size();
}

void TerminalState::terminate_all() {
  end_every_session();
  // The readers and watchers end once their terminals are closed; waiting a
  // little keeps them from logging while the process winds down.
  threads_->wait_for_none(options_.timing.teardown_threads);
}

// --- commands ---

Result<bool> terminal_write(const shell::AppHandle& app, const std::string& id, const std::string& data,
                            WriteTarget target, std::optional<std::uint64_t> arrival) {
  const auto state = app.state<TerminalState>();
  const auto session = state ? state->find(id) : nullptr;
  if (!session) return make_error(unknown_session(id));
  const std::uint64_t sent = arrival ? *arrival : shell::next_arrival();
  // Only a write for anyone may be such a key: one meant for a target may
  // be dropped, and must not drop the terminal's input either way.
  const bool ending_key = target == WriteTarget::kAnyone && mark_ending_key(*session, data, sent);
  std::lock_guard lock(session->write_mutex);
  // Such a key itself still goes: each Ctrl-C pressed reaches the program.
  const bool ended = session->ended_at.load() > sent;
  if (data.empty() || (!ending_key && ended)) return false;
  if (target != WriteTarget::kAnyone) {
    const Foreground wanted = target == WriteTarget::kShellOnly ? Foreground::kShell : Foreground::kProgram;
    if (foreground_of(*session) != wanted) return false;
  }
  // What that write still put in before it stopped.
  if (ending_key) mark_ending_key(*session, data, sent);
  const auto interrupted = [&session, sent] { return session->interrupted_at.load() > sent; };
  const std::function<bool()> cut = ending_key ? std::function<bool()>() : std::function<bool()>(interrupted);
  if (Status written = session->writer.write_all(data, state->options().timing.write_limit, cut);
      !written.ok()) {
    return make_error(fmt::format("写入终端失败: {}", written.error()));
  }
  // A descriptor has nothing to flush: written bytes are already in the terminal.
  return true;
}

Status terminal_resize(const shell::AppHandle& app, const std::string& id, std::uint16_t cols, std::uint16_t rows,
                       std::optional<std::uint64_t> arrival) {
  const auto state = app.state<TerminalState>();
  const auto session = state ? state->find(id) : nullptr;
  if (!session) return make_error(unknown_session(id));
  const std::uint64_t sent = arrival ? *arrival : shell::next_arrival();
  std::lock_guard lock(session->master_mutex);
  // The window's size now is the one sent last.
  if (sent < session->resized_at) return Status::success();
  session->resized_at = sent;
  if (Status resized = session->master.resize(posix::PtySize{cols, rows}); !resized.ok()) {
    return make_error(fmt::format("调整终端大小失败: {}", resized.error()));
  }
  return Status::success();
}

void terminal_destroy(const shell::AppHandle& app, const std::string& id) {
  const auto state = app.state<TerminalState>();
  const auto session = state ? state->remove(id) : nullptr;
  if (!session) {
    log::warn(log::target::kTerminal, "[Terminal] 终端会话 {} 不存在", id);
    return;
  }
  log::info(log::target::kTerminal, "[Terminal] 销毁终端会话: {}", id);
  session->end(state->options().timing.reap_limit);
}

void terminate_all_sessions(const shell::AppHandle& app) {
  if (const auto state = app.try_state<TerminalState>()) state->terminate_all();
}

}  // namespace brimvale::terminal
