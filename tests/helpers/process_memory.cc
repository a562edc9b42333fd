/*
 * Reads one KiB figure from the kernel's smaps_rollup summary of a process.
 */
#include "process_memory.h"

#include <sstream>
#include <string>

#include "test_environment.h"

namespace brimvale::testing {

std::optional<long> smaps_rollup_kib(pid_t pid, std::string_view field) {
  std::istringstream rollup(read_text_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(rollup, line);) {
    // Matching the field with its colon keeps "Pss" from matching "Pss_Anon". stol skips the
    // spaces and stops before "kB".
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return std::nullopt;
}

}  // namespace brimvale::testing
