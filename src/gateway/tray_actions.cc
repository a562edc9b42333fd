#include "gateway/tray_actions.h"

#include <exception>
#include <string_view>
#include <thread>

#include "commands/config/config_repair.h"
#include "commands/config/gateway_token.h"
#include "gateway/gateway_manager.h"
#include "gateway/navigation.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "support/log.h"

namespace brimvale::gateway {

namespace {

constexpr auto kTarget = log::target::kMain;

// The texts that tell a tray start from a tray restart.
struct ActionTexts {
  std::string_view failure_prefix;   // "启动失败: "
  std::string_view token_log;        // "[Tray] 启动前初始化 gateway token 失败: {}"
  std::string_view repair_log;       // "[Tray] 启动前配置修复失败: {}"
  std::string_view failure_log;      // "[Tray] 启动 Gateway 失败: {}"
  std::string_view cancelled_log;    // "[Tray] 启动等待已取消"
};

constexpr ActionTexts kStartTexts{"启动失败: ", "[Tray] 启动前初始化 gateway token 失败: {}",
                                  "[Tray] 启动前配置修复失败: {}", "[Tray] 启动 Gateway 失败: {}",
                                  "[Tray] 启动等待已取消"};
constexpr ActionTexts kRestartTexts{"重启失败: ", "[Tray] 重启前初始化 gateway token 失败: {}",
                                    "[Tray] 重启前配置修复失败: {}", "[Tray] 重启 Gateway 失败: {}",
                                    "[Tray] 重启等待已取消"};

void report_failure(const shell::AppHandle& app, const ActionTexts& texts, const std::string& error) {
  send_gateway_status(app, std::string(texts.failure_prefix) + error);
  log::error(kTarget, fmt::runtime(texts.failure_log), error);
}

// Token, repair, start and wait: what start and restart share after their
// own first steps.
void start_and_navigate(const shell::AppHandle& app, GatewayManager& manager, const ActionTexts& texts) {
  const auto token = config::get_or_create_gateway_token();
  if (!token.ok()) {
    send_gateway_status(app, std::string(texts.failure_prefix) + "gateway token 初始化失败: " + token.error());
    log::error(kTarget, fmt::runtime(texts.token_log), token.error());
    return;
  }
  if (const Status repaired = config::prepare_config_for_start(); !repaired.ok()) {
    log::warn(kTarget, fmt::runtime(texts.repair_log), repaired.error());
  }
  const auto started = ensure_started(manager);
  if (start_was_cancelled(started)) {
    log::info(kTarget, fmt::runtime(texts.cancelled_log));
    return;
  }
  if (!started.ok()) {
    report_failure(app, texts, started.error());
    return;
  }
  const WaitOutcome outcome = start_and_wait(manager);
  if (outcome.is_ready()) {
    navigate_webview_to_gateway(app, outcome.port.value_or(manager.port.load()));
  } else if (outcome.is_failed()) {
    report_failure(app, texts, outcome.message);
  } else {
    log::info(kTarget, fmt::runtime(texts.cancelled_log));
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
    manager->generation.fetch_add(1);
    manager->suppress_restart.store(false);
    start_and_navigate(app, *manager, kStartTexts);
  });
}

void tray_stop_gateway(shell::AppHandle app) {
  run_guarded([&] {
    const auto manager = app.state<GatewayManager>();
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
