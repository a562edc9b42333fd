// The gateway's status as the system settings panel shows it, and how long a
// process has been running.
//
// On Linux the memory is the process's resident set (VmRSS of /proc) and the
// uptime comes from its start time in /proc; the Windows forms (tasklist's
// memory column, PowerShell's process age) stay as tested functions for a
// Win32 backend. A zombie counts as gone: it has no uptime and no memory.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"

namespace brimvale::service {

struct ServiceStatus {
  bool running = false;                        // alive and answering "/ready"
  std::optional<std::uint32_t> pid;            // the listener of `port` (this user's only)
  std::uint16_t port = 0;
  std::optional<std::uint64_t> uptime_seconds;
  std::optional<double> memory_mb;             // written as null when not finite
  std::optional<double> cpu_percent;           // always none
};

// The status as the page reads it: members in declaration order.
nlohmann::ordered_json to_json(const ServiceStatus& status);

// Builds the status of the supervised gateway. Never fails, logs nothing.
ServiceStatus gateway_service_status(const shell::AppHandle& app);

// Whole seconds since `pid` started; none when it does not run (a zombie does
// not run) or cannot be read.
std::optional<std::uint64_t> process_uptime_secs(std::uint32_t pid);
// The resident memory of a running `pid` in mebibytes.
std::optional<double> process_memory_mb(std::uint32_t pid);

// --- Windows forms, kept for a Win32 backend ---

// PowerShell's arguments for the age of `pid` in seconds.
std::vector<std::string> uptime_powershell_arguments(std::uint32_t pid);
// PowerShell's answer read as whole seconds: trimmed, a decimal number, the
// fraction dropped; negative or not-a-number gives 0, beyond u64 the largest.
std::optional<std::uint64_t> parse_uptime_seconds(std::string_view output);

}  // namespace brimvale::service
