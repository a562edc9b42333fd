// The tray's start, stop and restart items, each run on a detached thread of
// its own per click.
//
// Start and restart supersede any start under way (`generation`) and lift a
// user stop's restart suppression; stop sets it, so the health loop leaves
// the gateway down until a later start. Start and restart report only
// failures ("启动失败: ..." / "重启失败: ..."); a start that a later start,
// restart or stop overtook (in its spawn or its wait) only logs. The
// tray items themselves follow the health loop's next check.
#pragma once

#include "shell/app_handle.h"

namespace brimvale::gateway {

void tray_start_gateway(shell::AppHandle app);
void tray_stop_gateway(shell::AppHandle app);
void tray_restart_gateway(shell::AppHandle app);

}  // namespace brimvale::gateway
