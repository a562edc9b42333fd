#include "main/window_hooks.h"

#include <array>
#include <utility>

#include "commands/terminal/terminal.h"
#include "gateway/gateway_manager.h"
#include "gateway/ownership.h"
#include "gateway/stop.h"
#include "pages/permission_grant.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/url.h"

namespace brimvale::app {

bool allow_navigation(std::string_view text) {
  const auto parsed = url::parse(text);
  if (parsed) {
    if (parsed->scheme == pages::kAppScheme) return true;
    static constexpr std::array<std::string_view, 5> kAllowedHosts = {
        "brimvale.localhost", "asset.localhost", "ipc.localhost", "localhost", "127.0.0.1"};
    for (auto host : kAllowedHosts) {
      if (parsed->host == host) return true;
    }
  }
  const std::string shown = parsed ? parsed->normalised() : std::string(text);
  log::warn(log::target::kMain, "[Navigation] 阻止导航到: {}", redact::text(shown));
  return false;
}

void show_main_window(const shell::AppHandle& app, std::string_view launch_id) {
  if (!app.has_window(shell::kMainWindow)) return;
  (void)app.unminimize_window(shell::kMainWindow);
  (void)app.show_window(shell::kMainWindow);
  (void)app.focus_window(shell::kMainWindow, launch_id);
}

void on_second_instance(const shell::AppHandle& app, std::string_view launch_id) {
  show_main_window(app, launch_id);
}

void SecondStartRelay::on_request(const std::string& launch_id) {
  std::optional<shell::AppHandle> app;
  {
    std::lock_guard lock(mutex_);
    if (!app_) {
      pending_ = true;
      if (!launch_id.empty()) pending_launch_id_ = launch_id;
      return;
    }
    app = app_;
  }
  on_second_instance(*app, launch_id);
}

void SecondStartRelay::on_setup_done(const shell::AppHandle& app) {
  bool pending = false;
  std::string launch_id;
  {
    std::lock_guard lock(mutex_);
    app_ = app;
    pending = std::exchange(pending_, false);
    launch_id = std::exchange(pending_launch_id_, {});
  }
  if (pending) on_second_instance(app, launch_id);
}

std::optional<std::string> page_to_restore(const shell::AppHandle& app) {
  // A stop, or a gateway found on another port, clears the page last sent.
  // The page is loaded again only while the gateway it was sent to is ours
  // and runs: another process may hold the port by now.
  const auto manager = app.try_state<gateway::GatewayManager>();
  if (!manager || !gateway::bridge_gateway_port(*manager)) return std::nullopt;
  return manager->get_last_nav_url();
}

std::uint16_t page_bridge_gateway_port(const shell::AppHandle& app) {
  const auto manager = app.try_state<gateway::GatewayManager>();
  return manager ? gateway::bridge_gateway_port(*manager).value_or(0) : 0;
}

void handle_exit_event(const shell::AppHandle& app) {
  if (auto manager = app.state<gateway::GatewayManager>()) gateway::stop_gateway_process(*manager);
  // The terminals' shells must not outlive the client.
  terminal::terminate_all_sessions(app);
}

}  // namespace brimvale::app
