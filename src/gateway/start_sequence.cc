/*
 * Runs the gateway start in two halves: begin_start prepares the token and the configuration and
 * spawns through ensure_started, and wait_for_start waits for readiness. run_start_sequence chains
 * the two and navigates only on kReady.
 */
#include "gateway/start_sequence.h"

#include "commands/config/config_repair.h"
#include "commands/config/gateway_token.h"
#include "gateway/navigation.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "support/log.h"

namespace brimvale::gateway {

namespace {

void repair_config(const StartPlan& plan) {
  if (const Status repaired = config::prepare_config_for_start(); !repaired.ok()) {
    log::warn(plan.log_target, fmt::runtime(plan.repair_log), repaired.error());
  }
}

void send_unless_empty(const shell::AppHandle& app, std::string_view status) {
  if (!status.empty()) send_gateway_status(app, status);
}

}  // namespace

StartOutcome begin_start(const shell::AppHandle& app, GatewayManager& manager, const StartPlan& plan) {
  // Exactly one of the two repair_config calls runs, chosen by the plan's order.
  if (plan.order == PrepareOrder::kRepairFirst) repair_config(plan);
  // The token itself is dropped: the gateway reads it from the stored configuration.
  if (const auto token = config::get_or_create_gateway_token(); !token.ok()) {
    return {StartEnd::kTokenFailed, token.error()};
  }
  if (plan.order == PrepareOrder::kTokenFirst) repair_config(plan);

  send_unless_empty(app, plan.starting_status);
  const auto started = ensure_started(manager);
  // This is checked before ok() because a cancelled start is also an error; with the two swapped,
  // an overtaken start would be reported as kStartFailed.
  if (start_was_cancelled(started)) return {StartEnd::kStartCancelled};
  if (!started.ok()) return {StartEnd::kStartFailed, started.error()};

  send_unless_empty(app, plan.waiting_status);
  if (!plan.waiting_log.empty()) log::info(plan.log_target, fmt::runtime(plan.waiting_log), started.value());
  // Reached only on success, so a failed or cancelled first start leaves initial_starting as it
  // was.
  if (plan.hands_over_initial_start) manager.initial_starting.store(false);
  return {StartEnd::kStarted, {}, started.value()};
}

StartOutcome wait_for_start(GatewayManager& manager) {
  const WaitOutcome outcome = start_and_wait(manager);
  // A ready outcome without a port falls back to the manager's stored port.
  if (outcome.is_ready()) return {StartEnd::kReady, {}, outcome.port.value_or(manager.port.load())};
  if (outcome.is_failed()) return {StartEnd::kWaitFailed, outcome.message};
  return {StartEnd::kWaitCancelled};
}

StartOutcome run_start_sequence(const shell::AppHandle& app, GatewayManager& manager, const StartPlan& plan) {
  const StartOutcome started = begin_start(app, manager, plan);
  // Failures and cancellations from begin_start are final and skip the wait.
  if (started.end != StartEnd::kStarted) return started;
  StartOutcome waited = wait_for_start(manager);
  if (waited.end == StartEnd::kReady) navigate_webview_to_gateway(app, waited.port);
  return waited;
}

}  // namespace brimvale::gateway
