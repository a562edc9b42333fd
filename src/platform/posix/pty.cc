#include "platform/posix/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include "platform/posix/files.h"
#include "platform/posix/pty_channel.h"

namespace brimvale::posix {
namespace fs = std::filesystem;

namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

}  // namespace

// --- the master ---

PtyMaster::~PtyMaster() { close(); }

void PtyMaster::close() {
  if (channel_) channel_->signal_closing();
  channel_.reset();
}

Status PtyMaster::resize(PtySize size) {
  if (!channel_) return make_error("terminal closed");
  winsize window{};
  window.ws_col = size.cols;
  window.ws_row = size.rows;
  if (::ioctl(channel_->master.get(), TIOCSWINSZ, &window) != 0) return os_error(errno);
  return Status::success();
}

Result<pid_t> PtyMaster::foreground_group() const {
  if (!channel_) return make_error("terminal closed");
  const pid_t group = ::tcgetpgrp(channel_->master.get());
  if (group < 0) return os_error(errno);
  return group;
}

Result<dev_t> PtyMaster::child_device() const {
  if (!channel_) return make_error("terminal closed");
  UniqueFd peer(::ioctl(channel_->master.get(), TIOCGPTPEER, O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!peer.valid()) return os_error(errno);
  struct stat child {};
  if (::fstat(peer.get(), &child) != 0) return os_error(errno);
  return child.st_rdev;
}

KeyAction PtyMaster::key_action(char byte) const {
  termios modes{};
  if (!channel_ || ::tcgetattr(channel_->master.get(), &modes) != 0) return KeyAction::kNone;
  const auto is = [&modes, byte](int slot) {
    return modes.c_cc[slot] == static_cast<cc_t>(byte) && modes.c_cc[slot] != _POSIX_VDISABLE;
  };
  if ((modes.c_lflag & ISIG) != 0 && (modes.c_lflag & NOFLSH) == 0 && (is(VINTR) || is(VQUIT) || is(VSUSP))) {
    return KeyAction::kSignal;
  }
  if ((modes.c_lflag & ICANON) != 0 && is(VEOF)) return KeyAction::kEndOfFile;
  return KeyAction::kNone;
}

bool PtyMaster::hands_out_lines() const {
  termios modes{};
  if (!channel_ || ::tcgetattr(channel_->master.get(), &modes) != 0) return true;
  return (modes.c_lflag & ICANON) != 0;
}

Status PtyMaster::drop_unread_input() {
  if (!channel_) return make_error("terminal closed");
  const int master = channel_->master.get();
  // On the master, an output flush drops what was written to it and not yet
  // taken by the other end's line discipline.
  if (::ioctl(master, TCFLSH, TCOFLUSH) != 0) return os_error(errno);
  // What the line discipline holds unread is dropped from the other end.
  UniqueFd peer(::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!peer.valid()) return os_error(errno);
  if (::tcflush(peer.get(), TCIFLUSH) != 0) return os_error(errno);
  return Status::success();
}

UniqueFd PtyMaster::closing_notifier() const {
  return channel_ ? channel_->closing.duplicate() : UniqueFd();
}

int PtyMaster::fd() const { return channel_ ? channel_->master.get() : -1; }

Result<OpenedPty> open_pty(PtySize size) {
  winsize window{};
  window.ws_col = size.cols;
  window.ws_row = size.rows;
  int master = -1;
  int child_side = -1;
  if (::openpty(&master, &child_side, nullptr, nullptr, &window) != 0) return os_error(errno);
  auto channel = std::make_shared<PtyChannel>();
  channel->master = UniqueFd(master);
  UniqueFd child(child_side);
  for (int fd : {master, child_side}) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return os_error(errno);
  }
  const int flags = ::fcntl(master, F_GETFL);
  if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) return os_error(errno);
  channel->closing = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!channel->closing.valid()) return os_error(errno);
  return OpenedPty{PtyMaster(std::move(channel)), std::move(child)};
}

Result<PtySize> pty_size(int fd) {
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) != 0) return os_error(errno);
  return PtySize{window.ws_col, window.ws_row};
}

// --- the program ---

namespace {

std::optional<std::string> lookup(const EnvironmentList& environment, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : environment) {
    if (key == name) found = value;  // the last entry of a name wins, as in the block
  }
  return found;
}

bool is_existing_directory(const fs::path& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<ExitStatus> status_from_raw(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Reports errno to the parent and ends the child. Async-signal-safe.
[[noreturn]] void fail_in_child(int report_fd) {
  const int error_number = errno;
  [[maybe_unused]] const ssize_t written = ::write(report_fd, &error_number, sizeof error_number);
  ::_exit(127);
}

// Closes every descriptor from `from` up, but `keep`. Async-signal-safe.
void close_descriptors_from(int from, int keep, int highest_fd) {
  const auto close_range_of = [highest_fd](unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    // Kernels before 5.9: close them one by one.
    for (unsigned fd = first; fd <= last && static_cast<int>(fd) <= highest_fd; ++fd) ::close(static_cast<int>(fd));
  };
  close_range_of(static_cast<unsigned>(from), static_cast<unsigned>(keep) - 1);
  close_range_of(static_cast<unsigned>(keep) + 1, UINT_MAX);
}

// The child after fork: only async-signal-safe calls from here on.
[[noreturn]] void run_child(int child_side, int report_fd, const char* program, char* const* argv,
                            char* const* envp, const char* working_dir, int highest_fd) {
  // 1. Default dispositions first, then an empty mask (the parent blocked
  // everything around fork, so no handler of ours runs here).
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    ::sigaction(signal_number, &default_action, nullptr);  // fails for KILL/STOP: fine
  }
  // 2. A session of its own with the terminal as controlling terminal.
  if (::setsid() < 0) fail_in_child(report_fd);
  if (::ioctl(child_side, TIOCSCTTY, 0) != 0) fail_in_child(report_fd);
  // 3. Move our two descriptors above 2, then the terminal onto 0 to 2.
  const int report = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
  if (report < 0) fail_in_child(report_fd);
  const int terminal = ::fcntl(child_side, F_DUPFD, 3);
  if (terminal < 0) fail_in_child(report);
  for (int target = 0; target <= 2; ++target) {
    if (::dup2(terminal, target) < 0) fail_in_child(report);
  }
  // 4. Nothing else crosses into the program, also descriptors that another
  // thread opened without close-on-exec.
  close_descriptors_from(3, report, highest_fd);
  if (working_dir != nullptr && ::chdir(working_dir) != 0) fail_in_child(report);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::execve(program, argv, envp);
  fail_in_child(report);
}

}  // namespace

Result<PtyProcess> spawn_in_pty(const UniqueFd& child_side, const PtyCommand& command) {
  ignore_broken_pipe_signal();
  if (!child_side.valid()) return os_error(EBADF);
  if (command.program.empty()) return os_error(ENOENT);

  // 1. Everything the child needs, built before it exists.
  const std::string path_value = lookup(command.environment, "PATH").value_or("");
  std::string program_path = command.program;
  if (program_path.find('/') == std::string::npos) {
    if (auto found = find_in_path(program_path, path_value)) program_path = found->string();
  }
  std::vector<std::string> arguments;
  arguments.push_back(command.program);
  arguments.insert(arguments.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (const auto& [name, value] : command.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::optional<std::string> working_dir;
  if (command.working_dir && is_existing_directory(*command.working_dir)) {
    working_dir = command.working_dir->string();
  } else if (auto home = lookup(command.environment, "HOME"); home && is_existing_directory(*home)) {
    working_dir = *home;
  }
  rlimit limit{};
  const int highest_fd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                             ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                             : 1 << 16;

  // 2. The exec report pipe: closed by a successful exec, so the parent reads
  // end-of-file; an errno value otherwise.
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) return os_error(errno);
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);

  // 3. Fork with every signal blocked, so no handler runs in the child.
  sigset_t all_signals, previous;
  sigfillset(&all_signals);
  pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    run_child(child_side.get(), report_write.get(), program_path.c_str(), argv.data(), envp.data(),
              working_dir ? working_dir->c_str() : nullptr, highest_fd);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return os_error(fork_error);

  PtyProcess process;
  process.pid_ = pid;
  process.pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  // 4. Did exec succeed?
  report_write.reset();
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    process.wait();
    return os_error(child_error);
  }
  return process;
}

PtyProcess::PtyProcess(PtyProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), status_(std::exchange(other.status_, std::nullopt)) {}

PtyProcess& PtyProcess::operator=(PtyProcess&& other) noexcept {
  if (this != &other) {
    abandon();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

PtyProcess::~PtyProcess() { abandon(); }

void PtyProcess::abandon() {
  if (pid_ > 0 && !status_ && !wait(std::chrono::milliseconds(0))) {
    const pid_t pid = pid_;
    try {
      std::thread([pid] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (...) {
      // No thread could be started: the zombie stays until the client ends.
    }
  }
  pid_ = -1;
  pidfd_.reset();
  status_.reset();
}

Result<bool> PtyProcess::has_exited() {
  if (status_) return true;
  if (pid_ <= 0) return os_error(ECHILD);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid_;
    }
    if (errno == EINTR) continue;
    return os_error(errno);
  }
}

std::optional<ExitStatus> PtyProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, timeout ? WNOHANG : 0);
    if (r == pid_) {
      status_ = status_from_raw(raw);
      return status_;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      status_ = ExitStatus{};  // not ours any more: never touch the pid again
      return status_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd_.valid()) {
      pollfd entry{pidfd_.get(), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

void PtyProcess::kill_session() {
  if (pid_ <= 0 || status_) return;
  // A process may fork while we scan; scan again until a pass finds nobody
  // alive. Each pass waits (pidfd) for what it killed, so the next scan does
  // not meet the same processes still dying.
  for (int pass = 0; pass < 50; ++pass) {
    std::vector<UniqueFd> dying;
    bool any_alive = false;
    for (pid_t member : processes_in_session(pid_)) {
      if (!process_running(member)) continue;
      any_alive = true;
      UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, member, 0)));
      if (handle.valid()) {
        // Through the pidfd, so a pid reused in between is never signalled.
        ::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0);
        dying.push_back(std::move(handle));
      } else if (errno == ENOSYS) {
        ::kill(member, SIGKILL);  // a kernel without pidfds
      }
      // Any other failure (ESRCH): the process is gone, and its pid may
      // already name another one.
    }
    if (!any_alive) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (const UniqueFd& handle : dying) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd entry{handle.get(), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(left.count()));
    }
  }
}

UniqueFd PtyProcess::exit_notifier() const { return pidfd_.duplicate(); }

}  // namespace brimvale::posix
