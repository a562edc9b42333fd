#include "gateway/first_start.h"

#include <exception>

#include "commands/config/config_repair.h"
#include "commands/config/gateway_token.h"
#include "gateway/gateway_manager.h"
#include "gateway/navigation.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "support/log.h"

namespace brimvale::gateway {

namespace {
constexpr auto kTarget = log::target::kMain;
void start_first_gateway(const shell::AppHandle& app) {
  const auto manager = app.state<GatewayManager>();
  manager->generation.fetch_add(1);
  manager->initial_starting.store(true);

  const auto token = config::get_or_create_gateway_token();
  if (!token.ok()) {
    const std::string status = "启动失败: gateway token 初始化失败: " + token.error();
    send_gateway_status(app, status);
    log::error(kTarget, "[Main] {}", status);
    manager->initial_starting.store(false);
    return;
  }
  if (const Status repaired = config::prepare_config_for_start(); !repaired.ok()) {
    log::warn(kTarget, "[Main] 预初始化渠道插件配置失败: {}", repaired.error());
  }

  send_gateway_status(app, "正在启动 Gateway...");
  const auto started = ensure_started(*manager);
  if (!started.ok()) {
    manager->initial_starting.store(false);
    if (start_was_cancelled(started)) {
      log::info(kTarget, "[Main] 启动等待已取消");
    } else {
      send_gateway_status(app, "启动失败: " + started.error());
    }
    return;
  }

  send_gateway_status(app, "正在等待 Gateway 就绪...");
  // From here start_and_wait's `waiters` keeps the health loop away.
  manager->initial_starting.store(false);
  const WaitOutcome outcome = start_and_wait(*manager);
  if (outcome.is_ready()) {
    navigate_webview_to_gateway(app, outcome.port.value_or(manager->port.load()));
  } else if (outcome.is_failed()) {
    send_gateway_status(app, "启动失败: " + outcome.message);
  } else {
    log::info(kTarget, "[Main] 启动等待已取消");
  }
}

}  // namespace

void initial_gateway_start(shell::AppHandle app) {
  // A thread body never lets a fault escape; the health loop must not stay
  // shut out by a first start that ended abnormally.
  try {
    start_first_gateway(app);
  } catch (const std::exception& error) {
    if (const auto manager = app.try_state<GatewayManager>()) manager->initial_starting.store(false);
    log::error(kTarget, "[Main] 启动失败: {}", error.what());
  } catch (...) {
    if (const auto manager = app.try_state<GatewayManager>()) manager->initial_starting.store(false);
    log::error(kTarget, "[Main] 启动失败");
  }
}

}  // namespace brimvale::gateway
