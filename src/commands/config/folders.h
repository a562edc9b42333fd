// The folder picker of the system settings page and opening the state
// directory in the desktop's file manager, both through the shell.
#pragma once

#include <optional>
#include <string>

#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"

namespace brimvale::config {

inline constexpr const char* kPickFolderTitle = "选择允许访问的目录";

// The chosen folder's path, or none when the user cancels or the picker
// cannot be shown. Blocks until the picker closes; never fails.
std::optional<std::string> pick_folder(const shell::AppHandle& app);

// Opens the state directory (which need not exist) without waiting; logs
// "[Config] 打开配置目录: {}"; a failed start answers "打开目录失败: {}".
Status open_config_dir(const shell::AppHandle& app);

shell::CommandOutcome pick_folder_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome open_config_dir_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::config
