/*
 * Holds the test timings, the manager's constructor, the accessors (each takes its own mutex for
 * one field and returns or replaces a copy), and free helpers. The helpers check the child, mirror
 * the port and track readiness time. `last_ready_ms` uses -1 for never ready, and mark_ready never
 * stores a negative value.
 */
#include "gateway/gateway_manager.h"

#include <utility>

#include "support/time_format.h"
#include "utils/shell/runtime.h"

namespace brimvale::gateway {

// Example: low 40000 and count 10 give the range 40000 to 40009, with the default at 40009. A
// count of 0 would put the high end below low.
Timing Timing::for_testing(std::uint16_t low, std::uint16_t count) {
  Timing timing;
  timing.port_range_low = low;
  timing.port_range_high = static_cast<std::uint16_t>(low + count - 1);
  timing.default_port = timing.port_range_high;
  timing.port_open_connect = Millis(150);
  timing.takeover_poll = Millis(50);
  timing.stop_grace = Millis(200);
  timing.restart_pause = Millis(50);
  timing.state_file_check = Millis(25);
  timing.child_check = Millis(100);
  timing.wait_pass = Millis(20);
  timing.listener_attempts = 5;
  timing.listener_retry = Millis(20);
  timing.fast_health_connect = Millis(500);
  timing.fast_health_read = Millis(1500);
  timing.health_connect = Millis(1000);
  timing.health_read = Millis(2000);
  timing.ready_connect = Millis(1000);
  timing.ready_read = Millis(2000);
  return timing;
}

// Only `port` is set here. The process-wide current port is mirrored only when set_gateway_port
// runs.
GatewayManager::GatewayManager(Timing timing) : port(timing.default_port), timing_(timing) {}

std::optional<std::string> GatewayManager::get_run_id() const {
  std::lock_guard lock(run_id_mutex_);
  return run_id_;
}
void GatewayManager::set_run_id(std::optional<std::string> run_id) {
  std::lock_guard lock(run_id_mutex_);
  run_id_ = std::move(run_id);
}
std::optional<std::string> GatewayManager::get_last_nav_url() const {
  std::lock_guard lock(last_nav_url_mutex_);
  return last_nav_url_;
}
void GatewayManager::set_last_nav_url(std::optional<std::string> url) {
  std::lock_guard lock(last_nav_url_mutex_);
  last_nav_url_ = std::move(url);
}
std::optional<std::uint32_t> GatewayManager::get_adopted_pid() const {
  std::lock_guard lock(adopted_pid_mutex_);
  return adopted_pid_;
}
void GatewayManager::set_adopted_pid(std::optional<std::uint32_t> pid) {
  std::lock_guard lock(adopted_pid_mutex_);
  adopted_pid_ = pid;
}

std::optional<GatewayManager::TrustedGateway> GatewayManager::get_trusted() const {
  std::lock_guard lock(trusted_mutex_);
  return trusted_;
}
void GatewayManager::set_trusted(std::optional<TrustedGateway> trusted) {
  std::lock_guard lock(trusted_mutex_);
  trusted_ = trusted;
}

bool child_running(GatewayManager& manager) {
  if (!manager.child) return false;
  // A lost child (reaped elsewhere) is nothing this client supervises.
  const auto polled = manager.child->poll_exit();
  // A failed poll and an exit status both count as not running. Only a successful poll with no
  // status means the child is alive.
  return polled.ok() && !polled->has_value();
}

void set_gateway_port(GatewayManager& manager, std::uint16_t port) {
  manager.port.store(port);
  utils::set_current_gateway_port(port);
}

void mark_ready(GatewayManager& manager) {
  // Clamping to 0 keeps -1 reserved for never ready, which ms_since_ready reports as none.
  long long now = time_format::unix_millis();
  manager.last_ready_ms.store(now < 0 ? 0 : now);
}

std::optional<std::int64_t> ms_since_ready(const GatewayManager& manager) {
  std::int64_t last = manager.last_ready_ms.load();
  if (last < 0) return std::nullopt;
  // Example: last 1000 and now 900 give -100, which is returned as 0.
  std::int64_t elapsed = time_format::unix_millis() - last;
  return elapsed > 0 ? elapsed : 0;
}

}  // namespace brimvale::gateway
