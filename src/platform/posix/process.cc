#include "platform/posix/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/posix/files.h"

extern char** environ;

namespace brimvale::posix {
namespace fs = std::filesystem;
namespace {

// PATH for a child whose environment has none (what the C library's own
// exec*p functions use in that case).
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// waitpid that survives EINTR: the status once the child has ended, none
// while it runs (only with WNOHANG), or the error text.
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

// The process-wide decision on SIGPIPE: ignored, so that a write to a pipe or
// socket whose reader is gone fails with EPIPE instead of ending the client.
// Children get the default disposition back (POSIX_SPAWN_SETSIGDEF).
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ignore_broken_pipe_signal(); });
}

// --- environment preparation (before the child exists) ---

std::vector<std::string> build_environment(const SpawnOptions& options) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::unordered_map<std::string, std::size_t> index;
  const auto set = [&](const std::string& name, const std::string& value) {
    auto found = index.find(name);
    if (found != index.end()) {
      entries[found->second].second = value;
    } else {
      index.emplace(name, entries.size());
      entries.emplace_back(name, value);
    }
  };
  if (!options.clear_environment) {
    for (const auto& [name, value] : current_environment()) set(name, value);
  }
  for (const std::string& name : options.remove_variables) {
    auto found = index.find(name);
    if (found == index.end()) continue;
    entries[found->second].first.clear();  // marks it removed
    index.erase(found);
  }
  for (const auto& [name, value] : options.environment) set(name, value);

  std::vector<std::string> result;
  result.reserve(entries.size());
  for (const auto& [name, value] : entries) {
    if (!name.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

std::optional<std::string> lookup(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// Owns the spawn attribute records so every exit path destroys them.
struct SpawnRecords {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnRecords() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnRecords() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnRecords(const SpawnRecords&) = delete;
  SpawnRecords& operator=(const SpawnRecords&) = delete;
};

// Descriptors the parent opened for one spawn; closed when the spawn ends,
// except the pipe read ends handed to the ChildProcess.
struct ParentDescriptors {
  int out_read = -1, out_write = -1, err_read = -1, err_write = -1, out_file = -1, err_file = -1;
  ~ParentDescriptors() {
    for (int* fd : {&out_read, &out_write, &err_read, &err_write, &out_file, &err_file}) close_quietly(*fd);
  }
};

// Step 2 of a spawn: route one output stream as its target asks. Pipes and
// files are opened close-on-exec in the parent, so a spawn running at the same
// time on another thread can never inherit them.
Status route_output(const OutputTarget& target, int child_fd, int& read_end, int& write_end, int& file_fd,
                    posix_spawn_file_actions_t& actions) {
  switch (target.kind) {
    case OutputTarget::Kind::kPipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return os_error(errno);
      read_end = ends[0];
      write_end = ends[1];
      posix_spawn_file_actions_adddup2(&actions, write_end, child_fd);
      return {};
    }
    case OutputTarget::Kind::kNull:
      posix_spawn_file_actions_addopen(&actions, child_fd, "/dev/null", O_WRONLY, 0);
      return {};
    case OutputTarget::Kind::kAppendToFile:
      file_fd = ::open(target.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (file_fd < 0) return os_error(errno);
      posix_spawn_file_actions_adddup2(&actions, file_fd, child_fd);
      return {};
    case OutputTarget::Kind::kInherit:
      return {};
  }
  return {};
}

// --- /proc readers ---

std::optional<std::string> read_proc_file(const std::string& path) {
  auto contents = read_file(path);
  if (!contents.ok()) return std::nullopt;
  return std::move(contents).value();
}

struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t parent = 0;
  pid_t session = 0;
  unsigned long long start_ticks = 0;
};

template <typename T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// "pid (comm) S ppid pgrp session ... starttime(22) ..."; comm may hold
// blanks and parentheses, so the fields are counted from the last ')'.
std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  ProcStat stat;
  if (!parse_number(text.substr(0, text.find(' ')), stat.pid)) return std::nullopt;
  std::vector<std::string_view> fields;  // fields[0] is field 3 (state)
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t end = std::min(rest.find(' '), rest.find('\n'));
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  stat.state = fields[0][0];
  if (!parse_number(fields[1], stat.parent) || !parse_number(fields[3], stat.session) ||
      !parse_number(fields[19], stat.start_ticks)) {
    return std::nullopt;
  }
  return stat;
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  return parse_proc_stat(*text);
}

std::vector<ProcStat> all_processes() {
  std::vector<ProcStat> result;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return result;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    if (!parse_number(std::string_view(entry->d_name), pid) || pid <= 0) continue;
    if (auto stat = read_proc_stat(pid)) result.push_back(*stat);
  }
  ::closedir(dir);
  return result;
}

// The value of a "Name:\tvalue" line of /proc/PID/status.
std::optional<std::string> status_field(pid_t pid, std::string_view name) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/status");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
      std::size_t start = name.size() + 1;
      while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
      return line.substr(start);
    }
  }
  return std::nullopt;
}

bool owned_by_us(pid_t pid) {
  auto owner = process_owner(pid);
  return owner && *owner == ::getuid();
}

}  // namespace

void ignore_broken_pipe_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

EnvironmentList current_environment() {
  EnvironmentList list;
  if (environ == nullptr) return list;
  std::unordered_map<std::string, std::size_t> index;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string name(text.substr(0, eq));
    std::string value(text.substr(eq + 1));
    if (const auto found = index.find(name); found != index.end()) {
      list[found->second].second = std::move(value);
    } else {
      index.emplace(name, list.size());
      list.emplace_back(std::move(name), std::move(value));
    }
  }
  return list;
}

std::string ExitStatus::code_text() const { return code ? "Some(" + std::to_string(*code) + ")" : "None"; }

// --- ChildProcess ---

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      lost_(std::exchange(other.lost_, std::nullopt)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess dropped(std::move(*this));  // reaps or hands off the old child
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    lost_ = std::exchange(other.lost_, std::nullopt);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  close_quietly(stdout_fd_);
  close_quietly(stderr_fd_);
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
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd < 0) {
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
    pollfd entry{pidfd, POLLIN, 0};
    const int r = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    if (r < 0 && errno != EINTR) break;
  }
  ::close(pidfd);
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

int ChildProcess::release_stdout_fd() { return std::exchange(stdout_fd_, -1); }
int ChildProcess::release_stderr_fd() { return std::exchange(stderr_fd_, -1); }

// --- spawning ---

Result<ChildProcess> spawn(SpawnOptions options) {
  ignore_sigpipe_once();

  // 1. Everything the child needs is built here, before it exists.
  const std::vector<std::string> environment = build_environment(options);
  std::string program_path = options.program;
  if (program_path.empty()) return os_error(ENOENT);
  if (program_path.find('/') == std::string::npos) {
    const auto found = find_in_path(program_path, lookup(environment, "PATH").value_or(kDefaultSearchPath));
    if (!found) return os_error(ENOENT);
    program_path = found->string();
  }
  std::vector<std::string> arguments;
  arguments.push_back(options.argv0 && !options.argv0->empty() ? *options.argv0 : options.program);
  arguments.insert(arguments.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // 2. Standard streams: input from /dev/null, outputs as asked.
  SpawnRecords records;
  ParentDescriptors fds;
  posix_spawn_file_actions_addopen(&records.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (Status s = route_output(options.stdout_target, STDOUT_FILENO, fds.out_read, fds.out_write, fds.out_file,
                              records.actions);
      !s.ok()) {
    return make_error(s.error());
  }
  if (Status s = route_output(options.stderr_target, STDERR_FILENO, fds.err_read, fds.err_write, fds.err_file,
                              records.actions);
      !s.ok()) {
    return make_error(s.error());
  }
  // 3. Nothing else crosses into the child, also descriptors that a library
  // or another thread opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&records.actions, STDERR_FILENO + 1);
  if (options.working_dir) posix_spawn_file_actions_addchdir_np(&records.actions, options.working_dir->c_str());

  // 4. Own process group, no blocked signals, default dispositions.
  sigset_t empty_mask, all_signals;
  sigemptyset(&empty_mask);
  sigfillset(&all_signals);
  posix_spawnattr_setflags(&records.attributes, (options.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&records.attributes, 0);
  posix_spawnattr_setsigmask(&records.attributes, &empty_mask);
  posix_spawnattr_setsigdefault(&records.attributes, &all_signals);

  // 5. Start it. glibc's posix_spawn reports a failed chdir or exec as its
  // return value, so the failure reaches us as an error text.
  pid_t pid = -1;
  const int error_number = ::posix_spawn(&pid, program_path.c_str(), &records.actions, &records.attributes,
                                         argv.data(), envp.data());
  if (error_number != 0) return os_error(error_number);

  ChildProcess child;
  child.pid_ = pid;
  child.stdout_fd_ = std::exchange(fds.out_read, -1);
  child.stderr_fd_ = std::exchange(fds.err_read, -1);
  return child;
}

Result<CapturedOutput> run_and_capture(SpawnOptions options) {
  options.stdout_target = OutputTarget::pipe();
  options.stderr_target = OutputTarget::pipe();
  auto started = spawn(std::move(options));
  if (!started.ok()) return make_error(started.error());
  ChildProcess child = std::move(started).value();

  // Both pipes are drained together: a child that fills one pipe while we
  // wait on the other would otherwise block for ever. The end of the process
  // ends the capture, not the end of the pipes: a background process the
  // child left behind may hold them open for as long as it runs. A pidfd
  // tells when the child ends; without one, its status is looked at in
  // short steps.
  CapturedOutput output;
  int fds[2] = {child.release_stdout_fd(), child.release_stderr_fd()};
  std::string* sinks[2] = {&output.stdout_bytes, &output.stderr_bytes};
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  constexpr int kStatusStepMs = 20;
  char buffer[65536];
  const auto drain_once = [&](int i) {
    const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      close_quietly(fds[i]);
    }
    return n > 0;
  };
  bool ended = false;
  while ((fds[0] >= 0 || fds[1] >= 0) && !ended) {
    pollfd entries[3];
    nfds_t count = 0;
    int which[3];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      entries[count] = pollfd{fds[i], POLLIN, 0};
      which[count++] = i;
    }
    if (pidfd >= 0) {
      entries[count] = pollfd{pidfd, POLLIN, 0};
      which[count++] = -1;
    }
    const int ready = ::poll(entries, count, pidfd >= 0 ? -1 : kStatusStepMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if ((entries[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      if (which[k] < 0) {
        ended = true;
      } else {
        drain_once(which[k]);
      }
    }
    if (pidfd < 0 && ready == 0) ended = child.try_wait().has_value();
  }
  if (pidfd >= 0) ::close(pidfd);
  output.status = child.wait().value_or(ExitStatus{});
  // What the child wrote before it ended is in the pipes; take it without
  // waiting for writers that outlive it.
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0) continue;
    ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    while (fds[i] >= 0 && drain_once(i)) {
    }
    close_quietly(fds[i]);
  }
  return output;
}

// --- PATH ---

std::string join_path_entries(const std::vector<std::string>& entries) {
  std::string joined;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

std::optional<fs::path> find_in_path(const std::string& name, const std::string& path_value) {
  const auto usable = [](const fs::path& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (usable(name)) return fs::path(name);
    return std::nullopt;
  }
  std::string_view rest = path_value;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty entry would mean the current directory: never searched.
    if (!dir.empty()) {
      fs::path candidate = fs::path(std::string(dir)) / name;
      if (usable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// --- processes by pid ---

std::optional<uid_t> process_owner(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto uids = status_field(pid, "Uid");
  if (!uids) return std::nullopt;
  const std::string_view text(*uids);
  uid_t real = 0;
  if (!parse_number(text.substr(0, text.find_first_of(" \t")), real)) return std::nullopt;
  return real;
}

bool process_running(pid_t pid) {
  if (pid <= 0) return false;
  auto stat = read_proc_stat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X' && stat->state != 'x';
}

std::vector<pid_t> process_descendants(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  for (const ProcStat& stat : all_processes()) children.emplace(stat.parent, stat.pid);
  std::vector<pid_t> result;
  std::deque<pid_t> queue{pid};
  while (!queue.empty()) {
    const pid_t parent = queue.front();
    queue.pop_front();
    auto [begin, end] = children.equal_range(parent);
    for (auto it = begin; it != end; ++it) {
      if (it->second == pid) continue;
      result.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return result;
}

bool signal_process_tree(pid_t pid, int signal_number) {
  if (pid <= 0) return false;
  // The tree is listed before anything is signalled: once the parent ends,
  // its children are re-parented and would no longer be found.
  const std::vector<pid_t> descendants = process_descendants(pid);
  bool root_signalled = false;
  if (owned_by_us(pid)) root_signalled = ::kill(pid, signal_number) == 0;
  for (pid_t descendant : descendants) {
    if (owned_by_us(descendant)) ::kill(descendant, signal_number);
  }
  return root_signalled;
}

std::vector<pid_t> processes_in_session(pid_t session_id) {
  std::vector<pid_t> result;
  if (session_id <= 0) return result;
  for (const ProcStat& stat : all_processes()) {
    if (stat.session == session_id && owned_by_us(stat.pid)) result.push_back(stat.pid);
  }
  return result;
}

std::vector<pid_t> own_user_processes() {
  std::vector<pid_t> result;
  const pid_t self = ::getpid();
  for (const ProcStat& stat : all_processes()) {
    if (stat.pid != self && owned_by_us(stat.pid)) result.push_back(stat.pid);
  }
  return result;
}

std::optional<fs::path> process_executable(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  std::string target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec || target.empty()) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    target.resize(target.size() - kDeleted.size());
  }
  return fs::path(target);
}

Status signal_own_process(pid_t pid, int signal_number) {
  if (pid <= 0) return make_error(os_error_text(ESRCH));
  if (!owned_by_us(pid)) return process_running(pid) ? Status(make_error(os_error_text(EPERM))) : Status();
  if (::kill(pid, signal_number) != 0 && errno != ESRCH) return make_error(os_error_text(errno));
  return {};
}

bool wait_for_process_end(pid_t pid, std::chrono::milliseconds timeout) {
  if (!process_running(pid)) return true;
  // A pidfd becomes readable when the process ends, child or not.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return !process_running(pid);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{pidfd, POLLIN, 0};
    const int r = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    if (r < 0 && errno != EINTR) break;
    ended = r > 0 || !process_running(pid);
  }
  ::close(pidfd);
  return ended || !process_running(pid);
}

std::vector<std::string> process_arguments(pid_t pid) {
  std::vector<std::string> arguments;
  const auto text = read_proc_file(pid == ::getpid() ? std::string("/proc/self/cmdline")
                                                     : "/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return arguments;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\0', start);
    arguments.push_back(text->substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program path
  return arguments;
}

std::vector<std::string> own_arguments() { return process_arguments(::getpid()); }

void exit_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

std::optional<unsigned long long> resident_memory_bytes(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto value = status_field(pid, "VmRSS");
  if (!value) return std::nullopt;
  const std::string_view text(*value);
  unsigned long long kilobytes = 0;
  if (!parse_number(text.substr(0, text.find(' ')), kilobytes)) return std::nullopt;
  return kilobytes * 1024;
}

std::optional<std::chrono::seconds> process_uptime(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_proc_stat(pid);
  auto uptime_text = read_proc_file("/proc/uptime");
  if (!stat || !uptime_text) return std::nullopt;
  const double system_uptime = std::strtod(uptime_text->c_str(), nullptr);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  const double started_at = static_cast<double>(stat->start_ticks) / static_cast<double>(ticks_per_second);
  const double age = system_uptime - started_at;
  return std::chrono::seconds(age > 0 ? static_cast<long long>(age) : 0);
}

}  // namespace brimvale::posix
