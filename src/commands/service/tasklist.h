// Reading a process's memory from the Windows `tasklist /FI "PID eq N" /FO CSV
// /NH` listing. Kept for the Windows backend; on Linux the status reads
// /proc instead (posix::resident_memory_bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::service {

// The arguments of the tasklist run for `pid`.
std::vector<std::string> tasklist_arguments(std::uint32_t pid);

// The memory column ("45,678 K") of the first line that names `pid` and has
// at least ten pieces when split at double quotes, in mebibytes. Only commas
// are removed, so "45.678 K" reads as 45.678 kibibytes. None when no line
// yields a number.
std::optional<double> parse_tasklist_memory_mb(std::string_view output, std::uint32_t pid);

}  // namespace brimvale::service
