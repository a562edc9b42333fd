// Stopping: a process and its descendants (from /proc/*/stat), a single
// process, only ever this user's; and this process itself.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>

#include "platform/posix/process.h"
#include "platform/posix/process_internal.h"

namespace brimvale::posix {
using detail::all_processes;
using detail::owned_by_us;
using detail::ProcStat;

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

Status signal_own_process(pid_t pid, int signal_number) {
  if (pid <= 0) return make_error(os_error_text(ESRCH));
  if (!owned_by_us(pid)) return process_running(pid) ? Status(make_error(os_error_text(EPERM))) : Status();
  if (::kill(pid, signal_number) != 0 && errno != ESRCH) return make_error(os_error_text(errno));
  return {};
}

void exit_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace brimvale::posix
