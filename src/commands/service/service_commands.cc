/*
 * Runs the gateway's start, stop, restart and pre-update stop against the shared GatewayManager,
 * which each command fetches from the app's state. Start and restart raise the manager's
 * generation, clear suppress_restart, run gateway::run_start_sequence with their own StartPlan and
 * turn each StartEnd into a page text. The two stops first note the port and the supervised PID,
 * then set suppress_restart, stop the process, sleep a settle pause and check that the old PID is
 * gone. Every command blocks its calling thread through these pauses and waits.
 */
#include "commands/service/service_commands.h"

#include <fmt/format.h>

#include <thread>

#include "commands/service/service_status.h"
#include "gateway/ownership.h"
#include "gateway/probes.h"
#include "gateway/start_sequence.h"
#include "gateway/stop.h"
#include "support/log.h"
#include "utils/shell/runtime.h"

namespace brimvale::service {

namespace {

constexpr auto kTarget = log::target::kService;
constexpr const char* kRestartCancelled = "Gateway 重启已取消";

constexpr gateway::StartPlan kStartPlan{
    .log_target = kTarget,
    .repair_log = "[服务] 启动前配置修复失败: {}",
    .waiting_log = "[服务] 等待 Gateway 就绪（无硬超时，明确失败后自动重试一次）, 端口: {}...",
};
// Its waiting line names no port.
constexpr gateway::StartPlan kRestartPlan{
    .log_target = kTarget,
    .repair_log = "[服务] 重启前配置修复失败: {}",
    .waiting_log = "[服务] 等待 Gateway 重启完成（无硬超时，明确失败后自动重试一次）...",
};

// A start that a later start, restart or stop overtook.
Error start_cancelled() {
  log::info(kTarget, "[服务] Gateway 启动已取消");
  return make_error("服务启动已取消", ErrorKind::kCancelled);
}

// The stopped process still exists: it still listens on the port, or it
// still runs (a zombie does not run).
bool still_present(std::uint16_t port, std::uint32_t old_pid) {
  // Either test alone counts: a PID still bound to the port, or one that still has an uptime,
  // means the stop has not taken effect yet.
  return gateway::listening_pid(port) == old_pid || process_uptime_secs(old_pid).has_value();
}

}  // namespace

ServiceTiming service_timing(const shell::AppHandle& app) {
  // A registered ServiceTiming wins; otherwise the defaults apply, 500 ms after stop_service and
  // 1000 ms after stop_gateway.
  if (const auto registered = app.try_state<ServiceTiming>()) return *registered;
  return {};
}

std::string optional_pid_text(std::optional<std::uint32_t> pid) {
  // For example, PID 4242 gives "Some(4242)" and no PID gives "None".
  return pid ? fmt::format("Some({})", *pid) : std::string("None");
}

Result<std::string> start_service(const shell::AppHandle& app) {
  log::info(kTarget, "[服务] 启动服务...");
  const auto manager = app.state<gateway::GatewayManager>();

  // A gateway that is already ready is refused before the generation changes, so a second start
  // cannot overtake a running one.
  if (gateway::supervised_gateway_ready(*manager)) {
    log::info(kTarget, "[服务] 服务已在运行中");
    return make_error("服务已在运行中");
  }
  // Both the bundle entry and the node path must resolve; either one missing gives the same bundle
  // text.
  if (!utils::bundle_entry() || !utils::get_node_path()) {
    log::info(kTarget, "[服务] 生产模式下 bundle 不可用");
    return make_error(utils::kBundleUnavailable);
  }

  log::info(kTarget, "[服务] 后台集权管理启动 gateway...");
  // Raising the generation before the sequence is what lets a start already under way see that it
  // was overtaken and end as cancelled.
  manager->generation.fetch_add(1);
  // Lifts the suppression an earlier stop left behind, so supervision may restart the gateway
  // again.
  manager->suppress_restart.store(false);

  const gateway::StartOutcome outcome = gateway::run_start_sequence(app, *manager, kStartPlan);
  // kReady and kStarted both count as success. Of the failures, only kWaitFailed writes its own
  // log line here.
  switch (outcome.end) {
    case gateway::StartEnd::kTokenFailed:
      return make_error("初始化 Gateway Token 失败: " + outcome.error);
    case gateway::StartEnd::kStartFailed:
      return make_error("启动服务失败: " + outcome.error);
    case gateway::StartEnd::kWaitFailed:
      log::info(kTarget, "[服务] Gateway 启动失败: {}", outcome.error);
      return make_error("服务启动失败: " + outcome.error);
    case gateway::StartEnd::kStartCancelled:
    case gateway::StartEnd::kWaitCancelled:
      return start_cancelled();
    case gateway::StartEnd::kReady:
    case gateway::StartEnd::kStarted:
      break;
  }
  const std::uint16_t port = outcome.port;
  // The PID comes from whoever listens on the port now. A listener that is not visible yet still
  // counts as a start, answered without a PID.
  if (const auto pid = gateway::listening_pid(port)) {
    log::info(kTarget, "[服务] ✓ 启动成功, PID: {}, 端口: {}", *pid, port);
    return fmt::format("服务已启动，PID: {}, 端口: {}", *pid, port);
  }
  log::info(kTarget, "[服务] ✓ Gateway 已就绪，但端口识别延迟");
  return fmt::format("服务已启动，端口: {}", port);
}

Result<std::string> stop_service(const shell::AppHandle& app) {
  log::info(kTarget, "[服务] 停止服务...");
  const auto manager = app.state<gateway::GatewayManager>();
  // The port and PID are read before the stop, because they are the only way to check afterwards
  // that this very process went away.
  const std::uint16_t port = manager->port.load();
  const std::optional<std::uint32_t> old_pid = gateway::gateway_pid(*manager);

  // Suppression is set before the stop, so supervision does not bring the gateway straight back.
  manager->suppress_restart.store(true);
  gateway::stop_gateway_process(*manager);
  std::this_thread::sleep_for(service_timing(app).stop_settle);

  // Without a known PID this check is skipped and only the status check below decides.
  if (old_pid && still_present(port, *old_pid)) {
    return make_error(fmt::format("无法停止服务，PID {} 仍未退出", *old_pid));
  }
  // Catches a gateway that the status still reports as ready, for example another process now
  // serving the port.
  const ServiceStatus status = gateway_service_status(app);
  if (status.running) {
    return make_error(fmt::format("无法停止服务，PID: {}", optional_pid_text(status.pid)));
  }
  log::info(kTarget, "[服务] ✓ 已停止");
  return std::string("服务已停止");
}

Status stop_gateway(const shell::AppHandle& app) {
  log::info(kTarget, "[服务] 更新前停止 Gateway...");
  const auto manager = app.state<gateway::GatewayManager>();
  const std::uint16_t port = manager->port.load();
  const std::optional<std::uint32_t> old_pid = gateway::gateway_pid(*manager);

  // Restarts stay suppressed afterwards: the update is installed meanwhile.
  manager->suppress_restart.store(true);
  gateway::stop_gateway_process(*manager);
  // The pause is the longer update_stop_settle, and unlike stop_service there is no status check
  // afterwards.
  std::this_thread::sleep_for(service_timing(app).update_stop_settle);

  if (old_pid && still_present(port, *old_pid)) {
    return make_error(fmt::format("更新前停止 Gateway 失败，PID {} 仍未退出", *old_pid));
  }
  log::info(kTarget, "[服务] Gateway 已停止，可以安全更新");
  return Status::success();
}

Result<std::string> restart_service(const shell::AppHandle& app) {
  log::info(kTarget, "[服务] 重启服务...");
  const auto manager = app.state<gateway::GatewayManager>();
  manager->generation.fetch_add(1);
  // A restart clears suppression instead of setting it. Its pause comes from the manager's timing,
  // not from ServiceTiming.
  manager->suppress_restart.store(false);
  gateway::stop_gateway_process(*manager);
  std::this_thread::sleep_for(manager->timing().restart_pause);

  const gateway::StartOutcome outcome = gateway::run_start_sequence(app, *manager, kRestartPlan);
  switch (outcome.end) {
    case gateway::StartEnd::kTokenFailed:
      return make_error("初始化 Gateway Token 失败: " + outcome.error);
    case gateway::StartEnd::kStartFailed:
      return make_error("重启 Gateway 失败: " + outcome.error);
    case gateway::StartEnd::kWaitFailed:
      return make_error("Gateway 重启失败: " + outcome.error);
    case gateway::StartEnd::kStartCancelled:
    case gateway::StartEnd::kWaitCancelled:
      // Both cancelled ends give the same fixed text and, unlike start_cancelled, write no log
      // line.
      return make_error(kRestartCancelled, ErrorKind::kCancelled);
    case gateway::StartEnd::kReady:
    case gateway::StartEnd::kStarted:
      break;
  }
  // No PID lookup is made here, so the answer names only the port.
  const std::uint16_t port = outcome.port;
  log::info(kTarget, "[服务] ✓ 重启成功，端口: {}", port);
  return fmt::format("服务已重启，端口: {}", port);
}

}  // namespace brimvale::service
