/*
 * Runs the first gateway start for its thread body. It bumps `generation`, sets
 * `initial_starting`, runs the shared start sequence with a plan that hands over the initial
 * start, and turns each ending into a status text, a log line or nothing. Only the token failure,
 * the start failure and the start cancellation clear `initial_starting` here; the two wait endings
 * and success leave it alone. An escaping exception is caught at the top, and it clears the flag
 * when the manager is registered.
 */
#include "gateway/first_start.h"

#include <exception>

#include "gateway/gateway_manager.h"
#include "gateway/navigation.h"
#include "gateway/start_sequence.h"
#include "support/log.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kMain;

constexpr StartPlan kFirstStartPlan{
    .log_target = kTarget,
    .repair_log = "[Main] 预初始化渠道插件配置失败: {}",
    .starting_status = "正在启动 Gateway...",
    .waiting_status = "正在等待 Gateway 就绪...",
    .hands_over_initial_start = true,
};

void start_first_gateway(const shell::AppHandle& app) {
  const auto manager = app.state<GatewayManager>();
  manager->generation.fetch_add(1);
  manager->initial_starting.store(true);

  const StartOutcome outcome = run_start_sequence(app, *manager, kFirstStartPlan);
  // Every StartEnd value has its own case, so a new ending needs a case added here.
  switch (outcome.end) {
    case StartEnd::kTokenFailed: {
      const std::string status = "启动失败: gateway token 初始化失败: " + outcome.error;
      send_gateway_status(app, status);
      log::error(kTarget, "[Main] {}", status);
      manager->initial_starting.store(false);
      return;
    }
    case StartEnd::kStartFailed:
      manager->initial_starting.store(false);
      send_gateway_status(app, "启动失败: " + outcome.error);
      return;
    case StartEnd::kStartCancelled:
      manager->initial_starting.store(false);
      log::info(kTarget, "[Main] 启动等待已取消");
      return;
    // Unlike the three cases above, the wait endings do not clear `initial_starting` here.
    case StartEnd::kWaitFailed:
      send_gateway_status(app, "启动失败: " + outcome.error);
      return;
    case StartEnd::kWaitCancelled:
      log::info(kTarget, "[Main] 启动等待已取消");
      return;
    case StartEnd::kReady:
    case StartEnd::kStarted:
      return;
  }
}

}  // namespace

void initial_gateway_start(shell::AppHandle app) {
  // A thread body never lets a fault escape; the health loop must not stay
  // shut out by a first start that ended abnormally.
  try {
    start_first_gateway(app);
  } catch (const std::exception& error) {
    // try_state, not state: the handler still runs when the manager was never registered, and then
    // only logs.
    if (const auto manager = app.try_state<GatewayManager>()) manager->initial_starting.store(false);
    log::error(kTarget, "[Main] 启动失败: {}", error.what());
  } catch (...) {
    if (const auto manager = app.try_state<GatewayManager>()) manager->initial_starting.store(false);
    log::error(kTarget, "[Main] 启动失败");
  }
}

}  // namespace brimvale::gateway
