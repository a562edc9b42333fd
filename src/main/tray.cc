/*
 * Builds the tray and maps each menu click to an action: start, stop and restart run on detached
 * threads, quit stops the gateway before requesting exit, and any other id, the status line and
 * separators included, does nothing.
 */
#include "main/tray.h"

#include <thread>

#include "gateway/gateway_manager.h"
#include "gateway/stop.h"
#include "gateway/tray_actions.h"
#include "gateway/tray_status.h"
#include "main/window_hooks.h"
#include "pages/app_config.h"

namespace brimvale::app {

shell::TraySpec tray_spec() {
  // The rows with an empty id are the three separators, and the status row starts with the
  // checking text.
  return shell::TraySpec{
      std::string(pages::kAppDisplayName),
      {
          {"status", std::string(gateway::kTrayChecking), false},
          {"", "", false},
          {"start", "启动 Gateway", false},
          {"stop", "停止 Gateway", false},
          {"restart", "重启 Gateway", false},
          {"", "", false},
          {"open", "打开面板", true},
          {"", "", false},
          {"quit", "退出", true},
      }};
}

Status build_tray(const shell::AppHandle& app) {
  if (Status built = app.build_tray(tray_spec()); !built) return built;
  // TrayMenuState is registered only once the tray is built; a failed build returns its error
  // before this step.
  app.manage(std::make_shared<gateway::TrayMenuState>());
  return {};
}

void handle_tray_menu_event(const shell::AppHandle& app, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "start") {
    std::thread(gateway::tray_start_gateway, app).detach();
  } else if (item_id == "stop") {
    std::thread(gateway::tray_stop_gateway, app).detach();
  } else if (item_id == "restart") {
    std::thread(gateway::tray_restart_gateway, app).detach();
  } else if (item_id == "quit") {
    // On the main thread, waiting: the gateway is gone before the client ends.
    if (auto manager = app.state<gateway::GatewayManager>()) gateway::stop_gateway_process(*manager);
    app.request_exit(0);
  }
}

}  // namespace brimvale::app
