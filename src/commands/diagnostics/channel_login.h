// The channel log-in: for "whatsapp" only, enables the channel's plugin,
// writes a wizard script that carries the gateway's environment and walks
// through enabling the plugin, restarting the gateway and the interactive
// log-in (a QR code to scan), and opens it in a new terminal window. The
// command answers as soon as the window is started; it never learns the
// outcome.
//
// On Linux the script is POSIX sh, "<private temporary directory>/
// brimvale-whatsapp-login.sh" (0700), opened with `x-terminal-emulator -e
// sh <path>`. The PowerShell form is kept as text for the Windows build.
//
// Secrets (the gateway token and every env-file value) reach the script
// through the launched terminal's environment and are never written into
// the file. Variable names outside [A-Za-z_][A-Za-z0-9_]* are skipped with
// a warn line. Values are quoted for the script's dialect.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/process.h"
#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"
#include "utils/shell/env_file.h"

namespace brimvale::diagnostics {

struct ChannelLoginTiming {
  // The script's pause between stopping and starting the gateway.
  std::chrono::milliseconds restart_pause{2000};
};

struct LoginVariable {
  std::string name;
  std::string value;
  bool secret = false;  // passed through the environment, not the file
};

// The command line of the gateway's interface the script runs.
struct LoginCommandLine {
  std::vector<std::string> argv;          // the private runtime and entry script, or an installed interface
  std::optional<std::string> path_dir;    // put first on PATH (none for a bare command name)
  std::optional<std::string> bundle_dir;  // BRIMVALE_GATEWAY_BUNDLE_DIR, with the private runtime
};

// What the script is built from.
struct ChannelLoginInputs {
  utils::EnvMap env_file;
  std::string token;
  std::uint16_t port = 0;  // GatewayManager's
  std::string state_dir;
  std::optional<std::string> npm_global_dir;  // NPM_CONFIG_PREFIX
  std::optional<std::string> npm_path_dir;    // the npm folder on PATH (npm-global/bin here)
  std::string client_path;                    // ':'-separated
};

struct ChannelLoginPlan {
  std::vector<std::string> path_entries;  // PATH in order; never an empty entry
  std::vector<LoginVariable> variables;   // in the order they are set
  std::vector<std::string> command;       // the interface's command line
};

// The variables in order: the env file's entries (but PATH),
// BRIMVALE_GATEWAY_TOKEN, BRIMVALE_DESKTOP, BRIMVALE_NO_RESPAWN,
// BRIMVALE_GATEWAY_PORT, BRIMVALE_STATE_DIR, NPM_CONFIG_PREFIX (when known) and, with the private
// runtime, BRIMVALE_GATEWAY_BUNDLE_DIR last. PATH: the command line's
// folder, the npm folder, the client's PATH.
ChannelLoginPlan plan_channel_login(const ChannelLoginInputs& inputs, const LoginCommandLine& cli);

// The secret variables, for the launched terminal's environment.
posix::EnvironmentList secret_environment(const ChannelLoginPlan& plan);

// `value` in single quotes for sh ("'" as '\'').
std::string posix_single_quoted(std::string_view value);
// `value` in single quotes for PowerShell: "'" and U+2018-U+201B, which
// PowerShell also reads as single quotes, doubled.
std::string powershell_single_quoted(std::string_view value);

// The sh wizard.
std::string posix_login_script(const ChannelLoginPlan& plan, const ChannelLoginTiming& timing = {});
// The PowerShell wizard (PATH joined with ";"), for the Windows build; its
// file is written with a byte-order mark, since Windows PowerShell 5.1
// reads a file without one in the ANSI code page.
std::string powershell_login_script(const ChannelLoginPlan& plan);
std::string with_byte_order_mark(std::string_view text);
// The arguments of powershell.exe that open the wizard in a new window; the
// path is quoted so that blanks and quotes in it survive.
std::vector<std::string> powershell_login_launch_arguments(const std::string& script_path);

// The command: "已启动 WhatsApp 登录终端", or an error text.
Result<std::string> start_channel_login(const shell::AppHandle& app, const std::string& channel_type,
                                        const ChannelLoginTiming& timing = {});

shell::CommandOutcome start_channel_login_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::diagnostics
