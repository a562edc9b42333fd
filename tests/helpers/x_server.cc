/*
 * Reads /proc to find the Xvfb under an xvfb-run, to end it with SIGTERM before any SIGKILL, and
 * to find the processes that carry its XAUTHORITY. display_trace records the server's lock file
 * and socket while it runs, and left_of_display later checks what of them stayed.
 * process_environment retries while a process is between the two halves of an exec, so a look-up
 * by environment does not miss it.
 */
#include "x_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/posix/process.h"
#include "test_environment.h"

namespace brimvale::testing {
namespace fs = std::filesystem;

namespace {

fs::path proc_file(pid_t pid, const char* name) { return fs::path("/proc") / std::to_string(pid) / name; }

// The NUL-separated entries of a /proc file (cmdline, environ).
std::vector<std::string> proc_entries(pid_t pid, const char* name) {
  const std::string text = read_text_file(proc_file(pid, name));
  std::vector<std::string> entries;
  std::size_t start = 0;
  // A trailing NUL adds no empty entry: "a\0b\0" gives {"a", "b"}. Empty entries between two NULs
  // are kept.
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Whether `pid` is between the two halves of an exec: the new program runs
// (its file shows) but its arguments and environment are not laid out yet
// (the end of its environment reads 0, field 51 of /proc/PID/stat).
bool still_being_started(pid_t pid) {
  const std::string stat = read_text_file(proc_file(pid, "stat"));
  // The command name in parentheses may itself hold spaces or ')', so fields are counted from the
  // last ')'. The first field after it is field 3.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || !posix::process_executable(pid) || !posix::process_running(pid)) return false;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // A stat line with fewer than 51 fields gives false.
  for (int number = 3; number <= 51 && fields >> field; ++number) {
    if (number == 51) return field == "0";
  }
  return false;
}

}  // namespace

std::vector<std::string> process_environment(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Polls every 5 ms for at most a second; after that the environment is read as it stands,
  // possibly empty.
  while (still_being_started(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return proc_entries(pid, "environ");
}

// comm holds the name followed by a newline. A process that has ended reads as no X server.
bool is_x_server(pid_t pid) { return posix::process_running(pid) && read_text_file(proc_file(pid, "comm")) == "Xvfb\n"; }

std::optional<XServer> find_x_server(pid_t ancestor) {
  if (ancestor <= 0) return std::nullopt;
  // Only the first Xvfb among the descendants is returned.
  for (pid_t pid : posix::process_descendants(ancestor)) {
    if (!is_x_server(pid)) continue;
    XServer server{.pid = pid};
    const auto args = proc_entries(pid, "cmdline");
    for (std::size_t i = 1; i < args.size(); ++i) {
      // ":99" sets display 99, and a bare ":" is skipped; the last such argument wins.
      if (args[i].size() > 1 && args[i][0] == ':') server.display = std::atoi(args[i].c_str() + 1);
      if (args[i] == "-auth" && i + 1 < args.size()) server.authority_file = args[i + 1];
    }
    return server;
  }
  return std::nullopt;
}

fs::path display_lock_file(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }
fs::path display_socket(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

bool end_x_server(pid_t pid, std::chrono::milliseconds timeout) {
  // A pid that no longer runs Xvfb is not signalled, so a reused pid is left alone.
  if (!is_x_server(pid)) return true;
  ::kill(pid, SIGTERM);
  if (posix::wait_for_process_end(pid, timeout)) return true;
  ::kill(pid, SIGKILL);
  return false;
}

DisplayTrace display_trace(const XServer& server) {
  DisplayTrace trace{.x_server = server.pid, .display = server.display};
  struct stat info {};
  if (::stat(display_socket(server.display).c_str(), &info) == 0) trace.socket_inode = info.st_ino;
  return trace;
}

std::string left_of_display(const DisplayTrace& trace) {
  std::string left;
  if (posix::process_running(trace.x_server)) left += "the X server still runs; ";
  const std::string lock = read_text_file(display_lock_file(trace.display));
  // The lock file counts only when it names this server's pid, so a newer server on the same
  // display number is not blamed.
  if (!lock.empty() && std::atoi(lock.c_str()) == trace.x_server) {
    left += "the lock file of display :" + std::to_string(trace.display) + " stayed; ";
  }
  struct stat info {};
  if (::stat(display_socket(trace.display).c_str(), &info) == 0 && info.st_ino == trace.socket_inode) {
    left += "the socket of display :" + std::to_string(trace.display) + " stayed; ";
  }
  return left;
}

std::vector<pid_t> processes_on_display(const std::string& authority_file) {
  std::vector<pid_t> found;
  // An empty name would match "XAUTHORITY=" in unrelated environments, so nothing is looked up.
  if (authority_file.empty()) return found;
  const std::string entry = "XAUTHORITY=" + authority_file;
  for (pid_t pid : posix::own_user_processes()) {
    if (!posix::process_running(pid)) continue;
    for (const auto& variable : process_environment(pid)) {
      if (variable == entry) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

}  // namespace brimvale::testing
