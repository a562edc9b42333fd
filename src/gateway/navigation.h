// Sending the window to the gateway's control UI, and the status texts of
// the supervisor.
//
// navigate_webview_to_gateway emits "gateway-ready" with the URL (so the
// splash page follows even without a window) and then runs
// "window.location.href = <URL as a JSON string>;" in the window "main". The
// URL reaches the page only as a JSON string literal, never pasted raw into
// the script. The URL that was last navigated to is the debounce key
// (`last_nav_url`): the same URL is not sent twice until a stop clears it.
//
// Log lines never show the token: URLs pass through redact::text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/config/dashboard_url.h"
#include "gateway/gateway_manager.h"
#include "shell/app_handle.h"
#include "support/result.h"

namespace brimvale::gateway {

inline constexpr std::string_view kStatusEvent = "gateway-status";
inline constexpr std::string_view kReadyEvent = "gateway-ready";
inline constexpr std::string_view kNavigationHost = "127.0.0.1";

using config::build_dashboard_url;

// The session gateway token, none when it is empty.
std::optional<std::string> try_session_gateway_token();

// The URL the window is sent to for `port`: 127.0.0.1 and the session token.
std::string gateway_url_for_port(std::uint16_t port);

// Whether the window "main" exists (the shell's window lookup).
bool has_main_window(const shell::AppHandle& app);

// The script that moves the page to `url`: the URL as a JSON string literal
// (ASCII only, quotes and control characters escaped). Fails only for a URL
// that is not UTF-8.
Result<std::string> navigation_script(std::string_view url);

// Sends "gateway-status" with `text` to every page; a failed emit is ignored.
void send_gateway_status(const shell::AppHandle& app, std::string_view text);

// See the contract above. Outcomes are logged, never returned.
void navigate_webview_to_gateway(const shell::AppHandle& app, std::uint16_t port);

}  // namespace brimvale::gateway
