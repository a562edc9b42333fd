// Waiting and reaping: a child's exit status, the ChildProcess that owns its
// pid until it is reaped (a dropped one is reaped by a thread), and the wait
// for the end of any process.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/posix/process.h"
#include "platform/posix/process_internal.h"

namespace brimvale::posix {
using detail::os_error;

namespace {

ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

}  // namespace

namespace detail {

Result<std::optional<ExitStatus>> wait_for_pid(pid_t pid, int options) {
  for (;;) {
    int raw = 0;
    const pid_t r = ::waitpid(pid, &raw, options);
    if (r == pid) return std::optional<ExitStatus>(status_from_wait(raw));
    if (r == 0) return std::optional<ExitStatus>();
    if (r < 0 && errno == EINTR) continue;
    return os_error(errno);
  }
}

}  // namespace detail

using detail::wait_for_pid;

std::string ExitStatus::code_text() const { return code ? "Some(" + std::to_string(*code) + ")" : "None"; }

// --- ChildProcess ---

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      lost_(std::exchange(other.lost_, std::nullopt)),
      stdout_fd_(std::move(other.stdout_fd_)),
      stderr_fd_(std::move(other.stderr_fd_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess dropped(std::move(*this));  // reaps or hands off the old child
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    lost_ = std::exchange(other.lost_, std::nullopt);
    stdout_fd_ = std::move(other.stdout_fd_);
    stderr_fd_ = std::move(other.stderr_fd_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stdout_fd_.reset();
  stderr_fd_.reset();
  if (!owns_pid()) return;
  // Reap it without blocking when it has already ended; otherwise a detached
  // reaper waits for it, so the dropped child never stays a zombie.
  if (auto polled = poll_exit(); !polled || *polled) return;
  const pid_t pid = pid_;
  try {
    std::thread([pid] { (void)wait_for_pid(pid, 0); }).detach();
  } catch (...) {
    // No thread could be started: the child stays until the client ends.
  }
}

Result<std::optional<ExitStatus>> ChildProcess::poll_exit() {
  if (status_) return status_;
  if (lost_) return make_error(*lost_);
  if (pid_ <= 0) return std::optional<ExitStatus>();
  auto polled = wait_for_pid(pid_, WNOHANG);
  if (!polled) {
    lost_ = polled.error();
    return polled;
  }
  status_ = *polled;
  return status_;
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  auto polled = poll_exit();
  return polled ? *polled : std::nullopt;
}

std::optional<ExitStatus> ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (!owns_pid()) return status_;
  if (!timeout) {
    if (auto waited = wait_for_pid(pid_, 0)) {
      status_ = *waited;
    } else {
      lost_ = waited.error();
    }
    return status_;
  }
  // A pidfd becomes readable when the child ends, so the time-out is a poll
  // on it rather than a loop of sleeps.
  const auto deadline = std::chrono::steady_clock::now() + *timeout;
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidfd.valid()) {
    // Kernels without pidfds: look again in short steps until the deadline.
    while (!try_wait() && !lost_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }
  for (;;) {
    if (try_wait() || lost_) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{pidfd.get(), POLLIN, 0};
    const int r = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    if (r < 0 && errno != EINTR) break;
  }
  return status_;
}

bool ChildProcess::signal_group(int signal_number) {
  if (!owns_pid()) return false;
  return ::kill(-pid_, signal_number) == 0;
}

bool ChildProcess::signal(int signal_number) {
  if (!owns_pid()) return false;
  return ::kill(pid_, signal_number) == 0;
}

bool ChildProcess::signal_tree(int signal_number) {
  if (!owns_pid()) return false;
  return signal_process_tree(pid_, signal_number);
}

int ChildProcess::release_stdout_fd() { return stdout_fd_.release(); }
int ChildProcess::release_stderr_fd() { return stderr_fd_.release(); }

bool wait_for_process_end(pid_t pid, std::chrono::milliseconds timeout) {
  if (!process_running(pid)) return true;
  // A pidfd becomes readable when the process ends, child or not.
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) return !process_running(pid);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{pidfd.get(), POLLIN, 0};
    const int r = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    if (r < 0 && errno != EINTR) break;
    ended = r > 0 || !process_running(pid);
  }
  return ended || !process_running(pid);
}

std::vector<pid_t> own_children() {
  const pid_t self = ::getpid();
  std::vector<pid_t> children;
  for (const detail::ProcStat& stat : detail::all_processes()) {
    if (stat.parent == self) children.push_back(stat.pid);
  }
  return children;
}

std::vector<pid_t> reap_children(const std::vector<pid_t>& children, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<pid_t> running;
  for (const pid_t child : children) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!wait_for_process_end(child, std::max(left, std::chrono::milliseconds(0)))) {
      running.push_back(child);
      continue;
    }
    (void)wait_for_pid(child, WNOHANG);
  }
  return running;
}

void adopt_inherited_children() {
  for (const pid_t child : own_children()) {
    if (auto polled = wait_for_pid(child, WNOHANG); !polled || *polled) continue;
    try {
      std::thread([child] { (void)wait_for_pid(child, 0); }).detach();
    } catch (...) {
      // No thread could be started: it stays a zombie once it ends.
    }
  }
}

}  // namespace brimvale::posix
