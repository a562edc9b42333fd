/*
 * Carries out the tray's start, stop and restart inside run_guarded, so an exception ends as a log
 * line instead of escaping the thread. Start and restart bump generation and lift suppress_restart
 * before they run the shared start sequence with their own ActionTexts; stop sets suppress_restart
 * before stopping. Restart stops first, pauses for the manager's restart_pause, then starts with
 * the restart texts.
 */
#include "gateway/tray_actions.h"

#include <exception>
#include <string_view>
#include <thread>

#include "gateway/gateway_manager.h"
#include "gateway/navigation.h"
#include "gateway/start_sequence.h"
#include "gateway/stop.h"
#include "support/log.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kMain;

// The texts that tell a tray start from a tray restart.
struct ActionTexts {
  StartPlan plan;                    // its repair line: "[Tray] 启动前配置修复失败: {}"
  std::string_view failure_prefix;   // "启动失败: "
  std::string_view token_log;        // "[Tray] 启动前初始化 gateway token 失败: {}"
  std::string_view failure_log;      // "[Tray] 启动 Gateway 失败: {}"
  std::string_view cancelled_log;    // "[Tray] 启动等待已取消"
};

// The plans set only log_target and repair_log, so the order stays kTokenFirst and no progress
// text or waiting log is sent; only failures reach the window.
constexpr ActionTexts kStartTexts{{.log_target = kTarget, .repair_log = "[Tray] 启动前配置修复失败: {}"},
                                  "启动失败: ", "[Tray] 启动前初始化 gateway token 失败: {}",
                                  "[Tray] 启动 Gateway 失败: {}", "[Tray] 启动等待已取消"};
constexpr ActionTexts kRestartTexts{{.log_target = kTarget, .repair_log = "[Tray] 重启前配置修复失败: {}"},
                                    "重启失败: ", "[Tray] 重启前初始化 gateway token 失败: {}",
                                    "[Tray] 重启 Gateway 失败: {}", "[Tray] 重启等待已取消"};

void report_failure(const shell::AppHandle& app, const ActionTexts& texts, const std::string& error) {
  send_gateway_status(app, std::string(texts.failure_prefix) + error);
  log::error(kTarget, fmt::runtime(texts.failure_log), error);
}

// The start sequence, reported with the action's texts; no progress texts.
void start_and_navigate(const shell::AppHandle& app, GatewayManager& manager, const ActionTexts& texts) {
  const StartOutcome outcome = run_start_sequence(app, manager, texts.plan);
  switch (outcome.end) {
    case StartEnd::kTokenFailed:
      // A token failure adds its own middle text after the prefix and logs with token_log rather
      // than failure_log, so it cannot go through report_failure.
      send_gateway_status(app, std::string(texts.failure_prefix) + "gateway token 初始化失败: " + outcome.error);
      log::error(kTarget, fmt::runtime(texts.token_log), outcome.error);
      return;
    case StartEnd::kStartFailed:
    case StartEnd::kWaitFailed:
      report_failure(app, texts, outcome.error);
      return;
    case StartEnd::kStartCancelled:
    case StartEnd::kWaitCancelled:
      log::info(kTarget, fmt::runtime(texts.cancelled_log));
      return;
    case StartEnd::kReady:
    // run_start_sequence never returns kStarted, since it either passes on a non-kStarted result
    // or returns wait_for_start's; the case is listed so the switch covers every StartEnd.
    case StartEnd::kStarted:
      return;
  }
}

// A thread body never lets a fault escape: it ends in a log line.
template <typename Body>
void run_guarded(Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    log::error(kTarget, "[Tray] 托盘操作异常: {}", error.what());
  } catch (...) {
    log::error(kTarget, "[Tray] 托盘操作异常");
  }
}

}  // namespace

void tray_start_gateway(shell::AppHandle app) {
  run_guarded([&] {
    const auto manager = app.state<GatewayManager>();
    // Bumping generation before the start makes an earlier start that is still waiting end as
    // cancelled.
    manager->generation.fetch_add(1);
    manager->suppress_restart.store(false);
    start_and_navigate(app, *manager, kStartTexts);
  });
}

void tray_stop_gateway(shell::AppHandle app) {
  run_guarded([&] {
    const auto manager = app.state<GatewayManager>();
    // suppress_restart is set before the stop so the health loop does not bring the gateway back
    // while it goes down.
    manager->suppress_restart.store(true);
    stop_gateway_process(*manager);
  });
}

void tray_restart_gateway(shell::AppHandle app) {
  run_guarded([&] {
    const auto manager = app.state<GatewayManager>();
    manager->generation.fetch_add(1);
    manager->suppress_restart.store(false);
    stop_gateway_process(*manager);
    std::this_thread::sleep_for(manager->timing().restart_pause);
    start_and_navigate(app, *manager, kRestartTexts);
  });
}

}  // namespace brimvale::gateway
