// The installer commands: Node.js, the gateway's command-line interface
// from npm (install, uninstall), the state directory's initialisation, and
// the install windows. The client itself never depends on what they install:
// it runs the gateway with its private runtime.
//
// Each command chooses its way by the platform name ("linux" here). On
// Linux the command-line interface is installed and removed with npm (run
// with an argument vector, never through a shell) under the user's own
// prefix, "<state>/npm-global", whose "bin" folder leads PATH. Installing
// Node.js and the interactive install windows are not offered on Linux:
// the ways that exist elsewhere pipe downloaded scripts into a shell, so
// they answer that the step is not available here and point at the
// system's package manager. The Windows ways run the scripts of
// windows_scripts.h.
//
// The five CommandResult commands never answer an error text; nothing is
// undone after a partial failure.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"

namespace brimvale::installer {

struct CommandResult {
  bool success = false;
  std::string message;
  std::optional<std::string> error;
};

struct CliUpdateStatus {
  bool update_available = false;  // always false
  std::optional<std::string> current_version;
  // latest_version and error are always null.
};

void to_json(nlohmann::ordered_json& out, const CommandResult& result);
void to_json(nlohmann::ordered_json& out, const CliUpdateStatus& status);

// The compact JSON text of a result, members in declared order.
std::string write_command_result(const CommandResult& result);

struct InstallerTiming {
  // The pause after stopping the gateway (and, on Windows, after npm's
  // uninstallation) before the next step.
  std::chrono::milliseconds settle{500};
};

CommandResult install_nodejs(const std::string& platform);
CommandResult install_brimvale(const std::string& platform);
CommandResult uninstall_brimvale(const std::string& platform, const InstallerTiming& timing = {});
CommandResult update_brimvale();
CliUpdateStatus check_brimvale_update();
CommandResult init_brimvale_config();
// "已打开安装终端" / "Opened install terminal", or an error text.
Result<std::string> open_install_terminal(const std::string& platform, const std::string& install_type);

// The environment npm runs with on Linux: the user's prefix as
// NPM_CONFIG_PREFIX and its "bin" folder first on PATH.
std::vector<std::pair<std::string, std::string>> npm_environment();

shell::CommandOutcome install_nodejs_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome install_brimvale_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome uninstall_brimvale_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome update_brimvale_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome check_brimvale_update_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome init_brimvale_config_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome open_install_terminal_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::installer
