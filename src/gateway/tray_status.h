// The tray menu items that follow the gateway's state: "status" (text only,
// never enabled), "start", "stop" and "restart". The shell builds the menu
// with "Gateway: 检测中..." and all four disabled and registers a
// TrayMenuState; only update_tray_status changes them afterwards.
#pragma once

#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace brimvale::gateway {

inline constexpr std::string_view kTrayChecking = "Gateway: 检测中...";
inline constexpr std::string_view kTrayRunning = "Gateway: 运行中";
inline constexpr std::string_view kTrayStopped = "Gateway: 已停止";

// The ids of the items, in the order status, start, stop, restart.
struct TrayMenuState {
  std::string status = "status";
  std::string start = "start";
  std::string stop = "stop";
  std::string restart = "restart";
};

// Running: "Gateway: 运行中", start disabled, stop and restart enabled.
// Stopped: "Gateway: 已停止", start enabled, stop and restart disabled.
// Does nothing while no TrayMenuState is registered; every item's error is
// ignored and the next item is still set.
void update_tray_status(const shell::AppHandle& app, bool running);

}  // namespace brimvale::gateway
