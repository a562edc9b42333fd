// Probes of the gateway: a loopback connect test, a one-request HTTP/1.0
// readiness probe, the process listening on a port, and the liveness tests of
// a spawned or adopted gateway. Probes hold no lock while they wait on the
// network or on /proc; they report failure only as false or none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gateway/gateway_manager.h"

namespace brimvale::gateway {

// True when a TCP connection to 127.0.0.1:`port` is established within
// `timeout` (closed at once).
bool is_port_open(std::uint16_t port, Millis timeout = Millis(150));

// One "GET {path} HTTP/1.0" request and one receive of at most 32 bytes; true
// when the answer starts with "HTTP/" and holds " 200". `verbose` adds the
// debug lines of the failure paths.
bool is_ready(std::uint16_t port, std::string_view path, bool verbose, std::uint16_t connect_timeout_ms,
              std::uint32_t read_timeout_ms);

// The health loop's probe: "/health" on `port` with the fast time-outs; a
// closed port is reported at debug and answers false.
bool is_ready_fast(const GatewayManager& manager);

// The probes of the Timing record as the callers use them.
bool probe_health(const GatewayManager& manager, std::uint16_t port);  // "/health", not verbose
bool probe_ready(const GatewayManager& manager, std::uint16_t port);   // "/ready", verbose

// The process of this user listening on `port` (from /proc); none when there
// is none or it belongs to another user (safety decision 8: we never adopt or
// signal another user's process).
std::optional<std::uint32_t> listening_pid(std::uint16_t port);
// listening_pid tried `timing.listener_attempts` times, sleeping
// `timing.listener_retry` after every miss (also the last).
std::optional<std::uint32_t> wait_listening_pid(const Timing& timing, std::uint16_t port);

// The Windows rule kept for a Win32 back end: the first "LISTENING" line of
// "netstat -ano" output that holds ":{port}", its last field as the pid.
std::optional<std::uint32_t> parse_netstat_listening_pid(std::string_view output, std::uint16_t port);

// A stored child that still runs, else external_gateway_alive. The child
// mutex is released before external_gateway_alive runs.
bool gateway_alive(GatewayManager& manager);
// False unless `adopted`; then the listener of `port` must be `adopted_pid`
// (or, with no adopted pid yet, a healthy listener that is a gateway process
// becomes it).
bool external_gateway_alive(GatewayManager& manager);
// The running child's pid, else the adopted pid while that gateway is alive.
std::optional<std::uint32_t> gateway_pid(GatewayManager& manager);

}  // namespace brimvale::gateway
