// The service commands of the system settings panel: start, stop and restart
// the gateway, the stop before a self-update, and the status record.
//
// They run the supervisor's own operations on a runtime worker and block it
// while they wait (for readiness: without a time limit). Start and restart
// supersede any start under way and lift a user stop's restart suppression;
// the two stops set it, so the health loop leaves the gateway down until the
// next start. None of them touches the tray (the health loop's next check
// does). Every answer is a text for the page, unchanged.
#pragma once

#include <optional>
#include <string>

#include "gateway/gateway_manager.h"
#include "shell/app_handle.h"
#include "support/result.h"

namespace brimvale::service {

// The pauses after a stop; register a record to shorten them (tests).
struct ServiceTiming {
  gateway::Millis stop_settle{500};          // stop_service
  gateway::Millis update_stop_settle{1000};  // stop_gateway
};
ServiceTiming service_timing(const shell::AppHandle& app);

// "服务已启动，PID: {}, 端口: {}" (or "服务已启动，端口: {}" when the
// listener is not yet visible). Errors: "服务已在运行中", the bundle's
// unavailability text, "初始化 Gateway Token 失败: {}", "启动服务失败: {}",
// "服务启动失败: {}", "服务启动已取消".
Result<std::string> start_service(const shell::AppHandle& app);

// "服务已停止". Errors: "无法停止服务，PID {} 仍未退出" when the previous
// process still listens or runs, "无法停止服务，PID: {}" when the status still
// reports a running gateway.
Result<std::string> stop_service(const shell::AppHandle& app);

// "服务已重启，端口: {}". Errors: "初始化 Gateway Token 失败: {}",
// "重启 Gateway 失败: {}", "Gateway 重启失败: {}", "Gateway 重启已取消".
Result<std::string> restart_service(const shell::AppHandle& app);

// The stop before an update; leaves restarts suppressed. Error: "更新前停止
// Gateway 失败，PID {} 仍未退出".
Status stop_gateway(const shell::AppHandle& app);

// "Some(n)" or "None", as the stop's error shows an optional PID.
std::string optional_pid_text(std::optional<std::uint32_t> pid);

}  // namespace brimvale::service
