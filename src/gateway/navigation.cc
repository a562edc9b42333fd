#include "gateway/navigation.h"

#include <nlohmann/json.hpp>

#include "support/log.h"
#include "support/redact.h"
#include "utils/shell/session_token.h"

namespace brimvale::gateway {

namespace {
constexpr auto kTarget = log::target::kGateway;
}  // namespace

std::optional<std::string> try_session_gateway_token() {
  std::string token = utils::session_gateway_token();
  if (token.empty()) return std::nullopt;
  return token;
}

std::string gateway_url_for_port(std::uint16_t port) {
  const auto token = try_session_gateway_token();
  return build_dashboard_url(kNavigationHost, port,
                             token ? std::optional<std::string_view>(*token) : std::nullopt);
}

bool has_main_window(const shell::AppHandle& app) { return app.has_window(shell::kMainWindow); }

Result<std::string> navigation_script(std::string_view url) {
  // dump() with ensure_ascii gives a JSON string literal that is also a valid
  // JavaScript literal: no raw quote, backslash, line break or U+2028 gets in.
  try {
    const std::string literal = nlohmann::json(std::string(url)).dump(-1, ' ', true);
    return "window.location.href = " + literal + ";";
  } catch (const std::exception& error) {
    return make_error(error.what());
  }
}

void send_gateway_status(const shell::AppHandle& app, std::string_view text) {
  (void)app.emit(kStatusEvent, shell::OrderedJson(std::string(text)));
}

void navigate_webview_to_gateway(const shell::AppHandle& app, std::uint16_t port) {
  const auto manager = app.state<GatewayManager>();
  const std::string url = gateway_url_for_port(port);
  const std::string shown = redact::text(url);

  if (manager->get_last_nav_url() == url) {
    log::info(kTarget, "[Gateway] navigate_webview_to_gateway: 防抖跳过 (url={})", shown);
    return;
  }
  log::info(kTarget, "[Gateway] navigate_webview_to_gateway: 导航到 {}", shown);

  // The event goes out before the window is looked up, so the splash page
  // learns the URL even when the window cannot be driven.
  (void)app.emit(kReadyEvent, shell::OrderedJson(url));

  if (!has_main_window(app)) {
    log::error(kTarget, "[Gateway] navigate_webview_to_gateway: 找不到 main 窗口");
    return;
  }
  const auto script = navigation_script(url);
  if (!script.ok()) {
    log::error(kTarget, "[Gateway] URL JSON 序列化失败: {}", script.error());
    return;
  }
  const Status ran = app.eval_script(shell::kMainWindow, script.value());
  if (!ran.ok()) {
    log::error(kTarget, "[Gateway] navigate_webview_to_gateway: JS 导航失败: {}",
               redact::text(ran.error()));
    return;
  }
  log::info(kTarget, "[Gateway] navigate_webview_to_gateway: JS 导航已执行");
  manager->set_last_nav_url(url);
}

}  // namespace brimvale::gateway
