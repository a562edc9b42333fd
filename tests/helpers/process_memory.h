// A process's memory as the kernel sums it up (/proc/PID/smaps_rollup), for
// tests and benchmarks that look at what a flood leaves behind.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace brimvale::testing {

// The figure of `field` in KiB: "Pss" (the process's share of everything it
// maps) or "Pss_Anon" (its anonymous memory: the heap and the like, which
// other processes mapping the same libraries do not move). None when the
// process or the field is not there.
std::optional<long> smaps_rollup_kib(pid_t pid, std::string_view field);

}  // namespace brimvale::testing
