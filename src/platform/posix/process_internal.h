// Pieces the process files share (process_spawn.cc, process_wait.cc,
// process_tree.cc, proc_lookups.cc); not part of the interface.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/posix/files.h"
#include "platform/posix/process.h"

namespace brimvale::posix::detail {

inline Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

// waitpid that survives EINTR: the status once the child has ended, none
// while it runs (only with WNOHANG), or the error text.
Result<std::optional<ExitStatus>> wait_for_pid(pid_t pid, int options);

// --- /proc readers ---

struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  // The controlling terminal's device number (0: none).
  unsigned long long terminal = 0;
  unsigned long long start_ticks = 0;
};

template <typename T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The whole of a /proc file; none when it cannot be read.
std::optional<std::string> read_proc_file(const std::string& path);
std::optional<ProcStat> read_proc_stat(pid_t pid);
// Every process whose stat could be read; none when /proc cannot be listed.
std::optional<std::vector<ProcStat>> scan_processes();
// The same, empty when /proc cannot be listed.
std::vector<ProcStat> all_processes();
// The value of a "Name:\tvalue" line of /proc/PID/status.
std::optional<std::string> status_field(pid_t pid, std::string_view name);
bool owned_by_us(pid_t pid);

}  // namespace brimvale::posix::detail
