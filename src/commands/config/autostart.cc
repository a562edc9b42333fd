/*
 * Wraps the AppHandle's autostart enable, disable and query calls, turning their errors into
 * messages with a fixed prefix and logging success for the two switches. The *_command functions
 * adapt each one to a command outcome and ignore their arguments.
 */
#include "commands/config/autostart.h"

#include <fmt/format.h>

#include "support/log.h"

namespace brimvale::config {

Status autostart_enable(const shell::AppHandle& app) {
  if (auto enabled = app.autostart_enable(); !enabled.ok()) {
    return make_error(fmt::format("启用自启失败: {}", enabled.error()));
  }
  log::info(log::target::kConfig, "[Config] 已启用开机自启");
  return Status::success();
}

Status autostart_disable(const shell::AppHandle& app) {
  if (auto disabled = app.autostart_disable(); !disabled.ok()) {
    return make_error(fmt::format("禁用自启失败: {}", disabled.error()));
  }
  log::info(log::target::kConfig, "[Config] 已禁用开机自启");
  return Status::success();
}

// The query logs nothing; on success the facility's answer passes through unchanged.
Result<bool> autostart_is_enabled(const shell::AppHandle& app) {
  auto enabled = app.autostart_is_enabled();
  if (!enabled.ok()) return make_error(fmt::format("检查自启状态失败: {}", enabled.error()));
  return *enabled;
}

shell::CommandOutcome autostart_enable_command(const shell::AppHandle& app, const shell::CommandArgs&) {
  return shell::CommandOutcome::from(autostart_enable(app));
}

shell::CommandOutcome autostart_disable_command(const shell::AppHandle& app, const shell::CommandArgs&) {
  return shell::CommandOutcome::from(autostart_disable(app));
}

shell::CommandOutcome autostart_is_enabled_command(const shell::AppHandle& app, const shell::CommandArgs&) {
  return shell::CommandOutcome::from(autostart_is_enabled(app));
}

}  // namespace brimvale::config
