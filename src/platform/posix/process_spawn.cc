// Spawning: the child's environment, descriptors and program prepared before
// it exists, posix_spawn, and running a program to its end with both outputs
// captured; PATH handling.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/posix/process.h"
#include "platform/posix/process_internal.h"

extern char** environ;

namespace brimvale::posix {
namespace fs = std::filesystem;
using detail::os_error;

namespace {

// PATH for a child whose environment has none (what the C library's own
// exec*p functions use in that case).
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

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
  UniqueFd out_read, out_write, err_read, err_write, out_file, err_file;
};

// Step 2 of a spawn: route one output stream as its target asks. Pipes and
// files are opened close-on-exec in the parent, so a spawn running at the same
// time on another thread can never inherit them.
Status route_output(const OutputTarget& target, int child_fd, UniqueFd& read_end, UniqueFd& write_end,
                    UniqueFd& file_fd, posix_spawn_file_actions_t& actions) {
  switch (target.kind) {
    case OutputTarget::Kind::kPipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return os_error(errno);
      read_end = UniqueFd(ends[0]);
      write_end = UniqueFd(ends[1]);
      posix_spawn_file_actions_adddup2(&actions, write_end.get(), child_fd);
      return {};
    }
    case OutputTarget::Kind::kNull:
      posix_spawn_file_actions_addopen(&actions, child_fd, "/dev/null", O_WRONLY, 0);
      return {};
    case OutputTarget::Kind::kAppendToFile:
      file_fd = UniqueFd(open_private_append(target.file));
      if (!file_fd.valid()) return os_error(errno);
      posix_spawn_file_actions_adddup2(&actions, file_fd.get(), child_fd);
      return {};
    case OutputTarget::Kind::kInherit:
      return {};
  }
  return {};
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
  child.stdout_fd_ = std::move(fds.out_read);
  child.stderr_fd_ = std::move(fds.err_read);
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
  UniqueFd fds[2] = {UniqueFd(child.release_stdout_fd()), UniqueFd(child.release_stderr_fd())};
  std::string* sinks[2] = {&output.stdout_bytes, &output.stderr_bytes};
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
  constexpr int kStatusStepMs = 20;
  char buffer[65536];
  const auto drain_once = [&](int i) {
    const ssize_t n = ::read(fds[i].get(), buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fds[i].reset();
    }
    return n > 0;
  };
  bool ended = false;
  while ((fds[0].valid() || fds[1].valid()) && !ended) {
    pollfd entries[3];
    nfds_t count = 0;
    int which[3];
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].valid()) continue;
      entries[count] = pollfd{fds[i].get(), POLLIN, 0};
      which[count++] = i;
    }
    if (pidfd.valid()) {
      entries[count] = pollfd{pidfd.get(), POLLIN, 0};
      which[count++] = -1;
    }
    const int ready = ::poll(entries, count, pidfd.valid() ? -1 : kStatusStepMs);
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
    if (!pidfd.valid() && ready == 0) ended = child.try_wait().has_value();
  }
  pidfd.reset();
  output.status = child.wait().value_or(ExitStatus{});
  // What the child wrote before it ended is in the pipes; take it without
  // waiting for writers that outlive it.
  for (int i = 0; i < 2; ++i) {
    if (!fds[i].valid()) continue;
    ::fcntl(fds[i].get(), F_SETFL, ::fcntl(fds[i].get(), F_GETFL) | O_NONBLOCK);
    while (fds[i].valid() && drain_once(i)) {
    }
    fds[i].reset();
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

}  // namespace brimvale::posix
