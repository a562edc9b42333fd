#include "main/window_hooks.h"

#include <algorithm>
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

namespace {

// Hosts that name this machine: "localhost" and its subdomains (resolved to
// loopback), 127.0.0.0/8 and [::1].
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]") return true;
  // The parser writes an IPv4 address as four decimal parts.
  if (!host.starts_with("127.") || std::count(host.begin(), host.end(), '.') != 3) return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

NavigationVerdict navigation_verdict(std::string_view text, std::uint16_t gateway_port) {
  const auto parsed = url::parse(text);
  if (!parsed) return NavigationVerdict::kRefuse;
  if (parsed->scheme == pages::kAppScheme) return NavigationVerdict::kAllow;
  const bool web = parsed->scheme == "http" || parsed->scheme == "https";
  if (!web || !parsed->host || !is_loopback_host(*parsed->host)) return NavigationVerdict::kRefuse;
  // The trusted gateway's origin only: any local user can serve another port,
  // and another process may hold the gateway's port once it is not trusted.
  const bool gateway_host = *parsed->host == "127.0.0.1" || *parsed->host == "localhost";
  if (gateway_port != 0 && parsed->scheme == "http" && gateway_host && parsed->effective_port() == gateway_port) {
    return NavigationVerdict::kAllow;
  }
  return NavigationVerdict::kOpenInBrowser;
}

bool allow_navigation(const shell::AppHandle& app, std::string_view text, std::uint16_t gateway_port,
                      bool user_link_click) {
  const NavigationVerdict verdict = navigation_verdict(text, gateway_port);
  if (verdict == NavigationVerdict::kAllow) return true;
  const auto parsed = url::parse(text);
  const std::string shown = redact::text(parsed ? parsed->normalised() : std::string(text));
  log::warn(log::target::kMain, "[Navigation] 阻止导航到: {}", shown);
  if (verdict == NavigationVerdict::kOpenInBrowser && user_link_click) {
    log::info(log::target::kMain, "[Navigation] 在系统浏览器中打开: {}", shown);
    if (Status opened = app.open_path(text); !opened) {
      log::warn(log::target::kMain, "[Navigation] 无法打开系统浏览器: {}", opened.error());
    }
  }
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
