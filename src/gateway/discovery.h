// Discovery and adoption of a gateway that already runs: first the port of
// `last-gateway-port`, then a parallel connect scan of the port range (one
// short-lived thread per candidate, all joined before any result is read),
// then "/health" probes of the open ports in candidate order. A healthy
// gateway is adopted only when its listening process (of this user) is known.
// Discovery keeps no state of its own and never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/gateway_manager.h"

namespace brimvale::gateway {

// Adopts a healthy gateway and returns its port, or none. Call it without
// holding the child mutex.
std::optional<std::uint16_t> discover_existing_gateway(GatewayManager& manager);

// Records an adopted gateway: clears last_nav_url when `port` differs, sets
// port (and current_gateway_port), adopted_pid and adopted, in that order.
void adopt_gateway(GatewayManager& manager, std::uint16_t port, std::uint32_t pid);

// The state directory's `last-gateway-port`.
std::filesystem::path last_port_file();
// Writes the port's digits atomically (mode 0600); does not create the state
// directory; errors are ignored.
void save_last_port(std::uint16_t port);
// The port in `text` (trimmed, optional "+") when it lies in the range.
std::optional<std::uint16_t> parse_last_port(std::string_view text, const Timing& timing);

// The scan's candidates: the current port first, then the range from the top
// down, leaving out the current port.
std::vector<std::uint16_t> scan_candidates(std::uint16_t current_port, const Timing& timing);
// The body of one scan thread: whether `port` is open, with the port.
std::pair<std::uint16_t, bool> is_port_open_scan_thread(std::uint16_t port, Millis timeout);

}  // namespace brimvale::gateway
