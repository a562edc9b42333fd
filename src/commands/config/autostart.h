// Start at log-in, switched and read through the shell's facility (an XDG
// autostart entry that launches the client with "--minimized"). No state of
// our own: every call asks the facility afresh.
#pragma once

#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"

namespace brimvale::config {

// Success logs "[Config] 已启用开机自启" / "[Config] 已禁用开机自启"; a failure
// answers "启用自启失败: {}" / "禁用自启失败: {}" without a log line.
Status autostart_enable(const shell::AppHandle& app);
Status autostart_disable(const shell::AppHandle& app);
// Whether the entry is present and switched on; "检查自启状态失败: {}".
Result<bool> autostart_is_enabled(const shell::AppHandle& app);

shell::CommandOutcome autostart_enable_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome autostart_disable_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome autostart_is_enabled_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::config
