/*
 * Builds the settings panel's gateway status record and serializes it. The port comes from the
 * GatewayManager, the PID from that port's listener, and the readiness from the supervisor. Memory
 * and uptime are read through the posix process helpers only when a listener PID exists. The
 * PowerShell helpers build and parse the Windows uptime query separately.
 */
#include "commands/service/service_status.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "gateway/gateway_manager.h"
#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "platform/posix/process.h"
#include "shell/command.h"
#include "support/utf8.h"

namespace brimvale::service {

nlohmann::ordered_json to_json(const ServiceStatus& status) {
  const auto number_or_null = [](std::optional<double> value) -> nlohmann::ordered_json {
    // JSON cannot hold NaN or infinity, so such values become null just like an absent one.
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
  };
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["running"] = status.running;
  json["pid"] = shell::optional_json(status.pid);
  json["port"] = status.port;
  json["uptime_seconds"] = shell::optional_json(status.uptime_seconds);
  json["memory_mb"] = number_or_null(status.memory_mb);
  // gateway_service_status never fills cpu_percent, so here it is always written as null.
  json["cpu_percent"] = number_or_null(status.cpu_percent);
  return json;
}

std::optional<std::uint64_t> process_uptime_secs(std::uint32_t pid) {
  const auto process = static_cast<pid_t>(pid);
  // PID 0 is refused before the cast, because it names no single process.
  if (pid == 0 || !posix::process_running(process)) return std::nullopt;
  const auto uptime = posix::process_uptime(process);
  if (!uptime) return std::nullopt;
  // A negative uptime is clamped to 0 rather than wrapped into a huge unsigned value.
  return uptime->count() < 0 ? 0 : static_cast<std::uint64_t>(uptime->count());
}

std::optional<double> process_memory_mb(std::uint32_t pid) {
  const auto process = static_cast<pid_t>(pid);
  if (pid == 0 || !posix::process_running(process)) return std::nullopt;
  const auto bytes = posix::resident_memory_bytes(process);
  if (!bytes) return std::nullopt;
  // For example, 52428800 resident bytes divided by 1048576 gives 50.0 MiB.
  return static_cast<double>(*bytes) / (1024.0 * 1024.0);
}

ServiceStatus gateway_service_status(const shell::AppHandle& app) {
  const auto manager = app.state<gateway::GatewayManager>();
  ServiceStatus status;
  status.port = manager->port.load();
  status.pid = gateway::listening_pid(status.port);
  // running and pid are found independently, so a PID can be reported while running is false, and
  // the reverse.
  status.running = gateway::supervised_gateway_ready(*manager);
  if (status.pid) {
    status.memory_mb = process_memory_mb(*status.pid);
    status.uptime_seconds = process_uptime_secs(*status.pid);
  }
  return status;
}

std::vector<std::string> uptime_powershell_arguments(std::uint32_t pid) {
  return {"-Command",
          fmt::format("(New-TimeSpan -Start (Get-Process -Id {} -ErrorAction SilentlyContinue).StartTime "
                      "-End (Get-Date)).TotalSeconds",
                      pid)};
}

std::optional<std::uint64_t> parse_uptime_seconds(std::string_view output) {
  std::string_view text = utf8::trim(output);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole trimmed text must be a number, so "12.5s" gives none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A saturating conversion: NaN and negatives give 0, too large the maximum.
  if (std::isnan(seconds) || seconds <= 0) return 0;
  // 2^64 is the first double beyond the u64 range, and converting it or anything larger would be
  // undefined, hence the saturation.
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  // The fraction is dropped, so "12.9" becomes 12.
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace brimvale::service
