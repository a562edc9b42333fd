// The X servers (Xvfb) that tests start through xvfb-run. An X server
// removes its lock file (/tmp/.X<N>-lock) and its socket
// (/tmp/.X11-unix/X<N>) only when it ends on a signal it handles; one killed
// outright leaves both behind for good, and every later `xvfb-run -a` steps
// over them. So a test ends an X server with SIGTERM and waits for it to be
// gone before it kills anything by force, and xvfb-run's own clean-up (which
// only signals its server) is followed by that wait too.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimvale::testing {

struct XServer {
  pid_t pid = -1;
  int display = -1;
  // Its authority file (xvfb-run's own, one per run): the XAUTHORITY of every
  // program started on its display.
  std::string authority_file;
};

// Whether `pid` runs an X server now.
bool is_x_server(pid_t pid);
// The X server among the descendants of `ancestor` (an xvfb-run); none
// before it started or after it ended.
std::optional<XServer> find_x_server(pid_t ancestor);

std::filesystem::path display_lock_file(int display);
std::filesystem::path display_socket(int display);

// Ends the X server `pid` (nothing when it is no X server any more): SIGTERM,
// then up to `timeout` for it to remove its files and end; killed outright
// only after that. Answers whether it ended on the SIGTERM.
bool end_x_server(pid_t pid, std::chrono::milliseconds timeout);

// What a running X server has on disk, read while it runs: the check after
// its end tells its files from those of a server that took the display
// number since (by the pid in the lock file and the socket's inode).
struct DisplayTrace {
  pid_t x_server = -1;
  int display = -1;
  ino_t socket_inode = 0;
};
DisplayTrace display_trace(const XServer& server);
// What is still there of a server that should have ended: the process, its
// lock file, its socket; empty when nothing is.
std::string left_of_display(const DisplayTrace& trace);

// The entries of a process's environment (/proc/PID/environ). A program
// still being started reads as having none for a moment (under load for
// long): it would escape a look-up by its environment and then run on, so
// it is looked at again until its environment is in place (up to a second).
std::vector<std::string> process_environment(pid_t pid);

// This user's processes (other than the test itself) whose environment
// holds XAUTHORITY=`authority_file`: whatever was started on that display,
// also after it left the tree of xvfb-run.
std::vector<pid_t> processes_on_display(const std::string& authority_file);

}  // namespace brimvale::testing
