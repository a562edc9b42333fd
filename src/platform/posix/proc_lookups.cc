// /proc look-ups: a process's stat, owner, state, executable, standard
// input, arguments, resident memory and age; this user's processes, a
// session's and a process group's.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "platform/posix/process_internal.h"
#include "platform/posix/process_of_this_user.h"

namespace brimvale::posix {
namespace fs = std::filesystem;
using detail::all_processes;
using detail::owned_by_us;
using detail::parse_number;
using detail::ProcStat;
using detail::read_proc_file;
using detail::read_proc_stat;
using detail::status_field;

namespace {

// "pid (comm) S ppid pgrp session ... starttime(22) ..."; comm may hold
// blanks and parentheses, so the fields are counted from the last ')'.
std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // The fields after comm are found from the last ')', so a comm such as "a) b" cannot shift them;
  // text without any ')' is not a stat line.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  ProcStat stat;
  // The pid is the text before the first blank, and parse_number accepts it only when that whole
  // token is a number.
  if (!parse_number(text.substr(0, text.find(' ')), stat.pid)) return std::nullopt;
  std::vector<std::string_view> fields;  // fields[0] is field 3 (state)
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    if (rest.empty()) break;
    // npos is the largest size_t, so the nearer of the two separators wins; with neither, end
    // stays npos and the last field runs to the end of the text.
    const std::size_t end = std::min(rest.find(' '), rest.find('\n'));
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // Field 22 (starttime) sits at fields[19], the field number minus 3, so fewer than 20 fields
  // cannot reach it; the state must be a single character.
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  stat.state = fields[0][0];
  // fields[1] to fields[4] are ppid, pgrp, session and tty_nr (fields 4 to 7); any one that fails
  // to parse rejects the whole line.
  if (!parse_number(fields[1], stat.parent) || !parse_number(fields[2], stat.group) ||
      !parse_number(fields[3], stat.session) || !parse_number(fields[4], stat.terminal) ||
      !parse_number(fields[19], stat.start_ticks)) {
    return std::nullopt;
  }
  return stat;
}

// Neither a zombie nor dead.
bool alive(const ProcStat& stat) { return stat.state != 'Z' && stat.state != 'X' && stat.state != 'x'; }

}  // namespace

namespace detail {

// Every failure of read_file, such as a process that has ended or a file we may not read, becomes
// nullopt, so callers treat missing and unreadable alike.
std::optional<std::string> read_proc_file(const std::string& path) {
  auto contents = read_file(path);
  if (!contents.ok()) return std::nullopt;
  return std::move(contents).value();
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  return parse_proc_stat(*text);
}

// Returns nullopt only when /proc itself cannot be opened, unlike an empty list of processes.
std::optional<std::vector<ProcStat>> scan_processes() {
  std::vector<ProcStat> result;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return std::nullopt;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    // Entries such as "self" or "net" fail parse_number and are skipped.
    if (!parse_number(std::string_view(entry->d_name), pid) || pid <= 0) continue;
    // A process that ends between readdir and reading its stat is dropped silently.
    if (auto stat = read_proc_stat(pid)) result.push_back(*stat);
  }
  ::closedir(dir);
  return result;
}

// A failed scan of /proc and an empty one both give an empty list here.
std::vector<ProcStat> all_processes() { return scan_processes().value_or(std::vector<ProcStat>{}); }

// The value of a "Name:\tvalue" line of /proc/PID/status.
std::optional<std::string> status_field(pid_t pid, std::string_view name) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/status");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // The name must be followed directly by ':', so "Uid" matches "Uid:\t1000..." but not "UidX:";
    // the first matching line wins.
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
      std::size_t start = name.size() + 1;
      while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
      return line.substr(start);
    }
  }
  return std::nullopt;
}

// False also when the owner cannot be read, for example once the process has ended.
bool owned_by_us(pid_t pid) {
  auto owner = process_owner(pid);
  return owner && *owner == ::getuid();
}

}  // namespace detail

std::optional<uid_t> process_owner(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto uids = status_field(pid, "Uid");
  if (!uids) return std::nullopt;
  const std::string_view text(*uids);
  uid_t real = 0;
  // The Uid line lists the real, effective, saved and filesystem ids; only the first, the real
  // one, is taken.
  if (!parse_number(text.substr(0, text.find_first_of(" \t")), real)) return std::nullopt;
  return real;
}

bool process_of_this_user(pid_t pid) {
  const auto owner = process_owner(pid);
  return owner && *owner == ::getuid();
}

bool process_running(pid_t pid) {
  if (pid <= 0) return false;
  auto stat = read_proc_stat(pid);
  return stat && alive(*stat);
}

std::vector<pid_t> processes_in_session(pid_t session_id) {
  std::vector<pid_t> result;
  if (session_id <= 0) return result;
  for (const ProcStat& stat : all_processes()) {
    // Only processes of this user are counted, as checked through their Uid line.
    if (stat.session == session_id && owned_by_us(stat.pid)) result.push_back(stat.pid);
  }
  return result;
}

// Unlike processes_in_session, the owner is not checked, and a failed scan of /proc is reported as
// nullopt instead of an empty list.
std::optional<std::vector<pid_t>> live_processes_in_group(pid_t group) {
  if (group <= 0) return std::nullopt;
  auto processes = detail::scan_processes();
  if (!processes) return std::nullopt;
  std::vector<pid_t> result;
  for (const ProcStat& stat : *processes) {
    if (stat.group == group && alive(stat)) result.push_back(stat.pid);
  }
  return result;
}

std::optional<dev_t> process_input_device(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  struct stat input {};
  // stat follows the fd/0 link to the open file; only a character device yields a number, taken
  // from st_rdev.
  if (::stat(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), &input) != 0 || !S_ISCHR(input.st_mode)) {
    return std::nullopt;
  }
  return input.st_rdev;
}

namespace {
// The system calls that wait for any of several descriptors.
bool waits_on_descriptors(long number) {
  // poll, select and epoll_wait are guarded because not every architecture defines them; the other
  // three calls are used without a guard.
  switch (number) {
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_ppoll:
    case SYS_pselect6:
    case SYS_epoll_pwait:
      return true;
    default:
      return false;
  }
}
}  // namespace

InputWait process_input_wait(pid_t pid, dev_t device) {
  InputWait wait;
  if (pid <= 0) return wait;
  const std::string proc = "/proc/" + std::to_string(pid);
  // Any of its threads may be the one that reads.
  std::error_code failed;
  // When the task directory cannot be listed, failed is set and the loop never runs, so the result
  // stays all false.
  for (const auto& thread : fs::directory_iterator(proc + "/task", failed)) {
    // "NR arg1 ..." while blocked in a system call, "running" (or "-1 ...") otherwise.
    std::istringstream call(detail::read_proc_file(thread.path() / "syscall").value_or(""));
    long number = -1;
    std::string descriptor;
    if (!(call >> number >> descriptor)) continue;
    // polls is set by any thread waiting in such a call, whichever descriptors it waits on.
    if (waits_on_descriptors(number)) wait.polls = true;
    if (number != SYS_read && number != SYS_readv) continue;
    struct stat read_from {};
    // The descriptor is printed in hex, and strtol with base 16 accepts the "0x" prefix: "0x3"
    // becomes "3" for the /proc/PID/fd look-up.
    const std::string fd = std::to_string(std::strtol(descriptor.c_str(), nullptr, 16));
    if (::stat((proc + "/fd/" + fd).c_str(), &read_from) != 0 || !S_ISCHR(read_from.st_mode)) continue;
    // /dev/tty is whichever terminal controls the process.
    if (read_from.st_rdev == makedev(5, 0)) {
      // For /dev/tty, the process's own controlling terminal (tty_nr) is compared with device.
      const auto stat = detail::read_proc_stat(pid);
      if (stat && stat->terminal == device) wait.reads_device = true;
    } else if (read_from.st_rdev == device) {
      wait.reads_device = true;
    }
  }
  return wait;
}

std::vector<pid_t> own_user_processes() {
  std::vector<pid_t> result;
  const pid_t self = ::getpid();
  for (const ProcStat& stat : all_processes()) {
    // This process itself is left out.
    if (stat.pid != self && owned_by_us(stat.pid)) result.push_back(stat.pid);
  }
  return result;
}

std::optional<fs::path> process_executable(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  std::string target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec || target.empty()) return std::nullopt;
  // The kernel appends " (deleted)" to the link of an executable whose file was removed; the
  // suffix is cut off so the path is returned without it.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    target.resize(target.size() - kDeleted.size());
  }
  return fs::path(target);
}

std::vector<std::string> process_arguments(pid_t pid) {
  // An unreadable or empty cmdline also gives an empty list here.
  return settled_process_arguments(pid).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> settled_process_arguments(pid_t pid) {
  std::vector<std::string> arguments;
  const auto text = read_proc_file(pid == ::getpid() ? std::string("/proc/self/cmdline")
                                                     : "/proc/" + std::to_string(pid) + "/cmdline");
  // An empty cmdline, as for a kernel thread, gives nullopt, unlike a process run without
  // arguments, which gives an empty list.
  if (!text || text->empty()) return std::nullopt;
  std::size_t start = 0;
  while (start < text->size()) {
    // Each argument ends with a NUL, so the last one leaves start at the size and ends the loop:
    // "prog\0-v\0" gives "prog" and "-v", and the result is {"-v"}.
    const std::size_t end = text->find('\0', start);
    arguments.push_back(text->substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program path
  return arguments;
}

std::vector<std::string> own_arguments() { return process_arguments(::getpid()); }

std::optional<unsigned long long> resident_memory_bytes(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto value = status_field(pid, "VmRSS");
  if (!value) return std::nullopt;
  const std::string_view text(*value);
  unsigned long long kilobytes = 0;
  // VmRSS reads like "1234 kB"; the number before the blank times 1024 gives 1263616 bytes. A
  // process without the line gives nullopt.
  if (!parse_number(text.substr(0, text.find(' ')), kilobytes)) return std::nullopt;
  return kilobytes * 1024;
}

std::optional<std::chrono::seconds> process_uptime(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_proc_stat(pid);
  auto uptime_text = read_proc_file("/proc/uptime");
  if (!stat || !uptime_text) return std::nullopt;
  // The first number of /proc/uptime is the seconds since boot.
  const double system_uptime = std::strtod(uptime_text->c_str(), nullptr);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  // starttime counts clock ticks after boot: 250000 ticks at 100 per second give 2500 s, so with
  // an uptime of 3600.5 the age is 1100 s.
  const double started_at = static_cast<double>(stat->start_ticks) / static_cast<double>(ticks_per_second);
  const double age = system_uptime - started_at;
  // A negative age is clamped to zero, and the fraction of a second is dropped.
  return std::chrono::seconds(age > 0 ? static_cast<long long>(age) : 0);
}

}  // namespace brimvale::posix
