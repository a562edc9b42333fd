// Which process is our gateway. Every place that decides "this port, pid or
// page is the gateway the client supervises" asks here, never the port alone:
// an answer on a port proves nothing, as any local user can bind a port that
// was freed by a stop or that a starting gateway has not bound yet.
//
// The rules: a port is our gateway's only while every socket listening on it
// is held by the supervised process (the spawned child while it runs, or the
// adopted gateway) or a descendant of it, all of this user. A process is
// adopted only when it is a gateway as this client starts one. The page
// bridge trusts the gateway origin only between a confirmed readiness and
// the next stop, exit or failed check.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "gateway/gateway_manager.h"

namespace brimvale::gateway {

// Whether `pid` is this user's process running the gateway package's runtime
// with exactly the arguments spawn builds for `port` (either bind mode).
bool is_gateway_process(pid_t pid, std::uint16_t port);

// Whether the listener `pid` of `port` may be adopted: a gateway process
// (above) whose tree holds every socket listening on the port. A healthy
// answer alone proves nothing.
bool is_adoptable_gateway(std::uint32_t pid, std::uint16_t port);

// The process the supervisor answers for: the stored child while it runs,
// else the adopted gateway's pid while one is adopted. Takes child_mutex:
// never call it while holding it.
std::optional<pid_t> supervised_pid(GatewayManager& manager);

// Whether `port` has at least one listening socket and every one is held by
// `root` or a descendant of it, all of this user (a socket whose holder we
// cannot see counts against).
bool port_held_by_tree(pid_t root, std::uint16_t port);

// The check after a probe answered on `port`: when the port is held by the
// supervised process, records it as trusted and answers true; otherwise
// withdraws the trust and answers false (the caller logs it).
bool confirm_gateway_listener(GatewayManager& manager, std::uint16_t port);

// The warn line of an answer that did not come from our gateway.
inline constexpr std::string_view kForeignListenerLine =
    "[Gateway] 端口 {} 的应答不是来自本客户端管理的 gateway 进程，不予信任";

// The supervised gateway runs and answers "/ready" from its own listener
// (confirm_gateway_listener's record included): what "it runs" means to a
// start that would reuse it and to the status.
bool supervised_gateway_ready(GatewayManager& manager);

// Withdraws the page bridge's trust in the gateway origin.
void withdraw_gateway_trust(GatewayManager& manager);

// The port whose origin the page bridge may serve: the trusted gateway's,
// while its process still runs; none otherwise. Cheap (no /proc scan), so
// the bridge may ask on every call.
std::optional<std::uint16_t> bridge_gateway_port(const GatewayManager& manager);

}  // namespace brimvale::gateway
