/*
 * Connects the shell's folder picker and path opener to two commands. pick_folder_command answers
 * the chosen path, or JSON null when there is none, and open_config_dir_command turns the open's
 * status into the command outcome.
 */
#include "commands/config/folders.h"

#include <fmt/format.h>

#include "support/log.h"
#include "utils/shell/paths.h"

namespace brimvale::config {

std::optional<std::string> pick_folder(const shell::AppHandle& app) { return app.pick_folder(kPickFolderTitle); }

Status open_config_dir(const shell::AppHandle& app) {
  const std::string dir = utils::state_dir();
  log::info(log::target::kConfig, "[Config] 打开配置目录: {}", dir);
  // The shell's error text is kept inside the "打开目录失败" message; success answers an empty status.
  if (auto opened = app.open_path(dir); !opened.ok()) {
    return make_error(fmt::format("打开目录失败: {}", opened.error()));
  }
  return Status::success();
}

shell::CommandOutcome pick_folder_command(const shell::AppHandle& app, const shell::CommandArgs&) {
  auto folder = pick_folder(app);
  // A cancelled or unavailable picker answers JSON null rather than an error.
  return shell::CommandOutcome::value_of(folder ? nlohmann::ordered_json(*folder) : nlohmann::ordered_json(nullptr));
}

shell::CommandOutcome open_config_dir_command(const shell::AppHandle& app, const shell::CommandArgs&) {
  return shell::CommandOutcome::from(open_config_dir(app));
}

}  // namespace brimvale::config
