// Stopping the gateway: asks a spawned child's process tree to end, forces it
// after the grace period, removes a leftover listener on the gateway port
// only when it is the spawned or adopted process, and clears the record.
// Never fails; only processes of this user are signalled, and a child that
// was already reaped is never signalled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/gateway_manager.h"

namespace brimvale::gateway {

// Increments `generation` first (cancelling every wait), then stops whatever
// is supervised. Blocks for up to about two grace periods.
void stop_gateway_process(GatewayManager& manager);

// The Windows rule kept for a Win32 back end: taskkill's arguments
// ("/T /PID n" graceful, "/F /T /PID n" forced).
enum class KillForm { kGraceful, kForced };
std::vector<std::string> taskkill_arguments(KillForm form, std::uint32_t pid);

// The Linux stand-in for taskkill: SIGTERM (graceful) or SIGKILL (forced) to
// the process and its descendants, this user's only.
void kill_process_tree(KillForm form, std::uint32_t pid);

}  // namespace brimvale::gateway
