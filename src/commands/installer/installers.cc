/*
 * Runs each installer step, chosen by the platform name, and reports it as a CommandResult. On
 * "windows" a step runs a PowerShell script or cmd line from windows_scripts.h, then judges
 * success by asking detect_node or cli_version. On other platforms npm runs with an argument
 * vector under npm_environment, and commands are looked up along that same PATH. Each public step
 * logs its start, builds its result and logs it through log_outcome. The *_command wrappers turn
 * results into JSON; uninstallation first asks the gateway to stop and waits timing.settle.
 */
#include "commands/installer/installers.h"

#include <fmt/format.h>

#include <thread>

#include "commands/installer/environment_check.h"
#include "commands/installer/windows_scripts.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "support/log.h"
#include "support/redact.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::installer {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr auto kTarget = log::target::kInstaller;

// What the pages are told where a step pipes downloaded code into a shell
// elsewhere and is therefore not offered here.
constexpr const char* kNodejsNotAvailable = "此平台不提供 Node.js 自动安装";
// Serves twice: as the error of install_nodejs on linux and macos, and as the whole error text of
// open_install_terminal for "nodejs" on any platform other than windows.
constexpr const char* kUsePackageManager =
    "请通过系统的包管理器（例如 apt、dnf 或 pacman）安装 Node.js 22 或更高版本，然后重启应用";
constexpr const char* kBrimvaleTerminalNotAvailable =
    "此平台不提供安装终端，请在终端中运行: npm install -g brimvale@latest";

// Successful results carry no error; failed ones carry a short message for the page and the
// detailed error text.
CommandResult succeeded(std::string message) { return {true, std::move(message), std::nullopt}; }
CommandResult failed(std::string message, std::string error) { return {false, std::move(message), std::move(error)}; }

// `piece` on a line of its own after `output`; empty pieces add nothing.
void append_line(std::string& output, const std::string& piece) {
  // For example, appending "a" to "" gives "a", and then appending "b" gives "a\nb"; an empty npm
  // output therefore leaves no blank line.
  if (piece.empty()) return;
  if (!output.empty()) output += '\n';
  output += piece;
}

// Gives the PATH that lookups share with the child processes: the first "PATH" entry of
// `environment`, or the process's own PATH when there is none. npm_environment adds a PATH in
// every case, so the fallback serves only other environments.
std::string path_of(const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const auto& [name, value] : environment) {
    if (name == "PATH") return value;
  }
  return utils::path_env();
}

// The Linux installation: Node.js must be there, then npm installs the
// package and the new command answers its version. The first failing step
// ends it with its own error text.
Result<std::string> install_with_npm() {
  const auto environment = npm_environment();
  // Node.js is looked for before npm is started, so a missing Node.js fails without running
  // anything.
  if (!posix::find_in_path("node", path_of(environment))) return make_error("错误：请先安装 Node.js");
  std::string output = "使用 npm 安装 Brimvale...";
  auto installed = utils::run_program("npm", {"install", "-g", "brimvale@latest", "--unsafe-perm"}, environment);
  if (!installed.ok()) return make_error(installed.error());
  append_line(output, *installed);
  // Running the new command with the same environment confirms that the prefix's bin folder
  // resolves it; a failing version run fails the whole installation even after npm succeeded.
  auto version = utils::run_program("brimvale", {"--version"}, environment);
  if (!version.ok()) return make_error(version.error());
  append_line(output, *version);
  return output;
}

// The Linux removal: npm uninstalls the package; a `brimvale` still found
// along the same PATH makes it a failure.
Result<std::string> uninstall_with_npm() {
  const auto environment = npm_environment();
  std::string output = "卸载 Brimvale...";
  auto removed = utils::run_program("npm", {"uninstall", "-g", "brimvale"}, environment);
  if (!removed.ok()) return make_error(removed.error());
  append_line(output, *removed);
  // Any `brimvale` along this PATH counts, including one outside the npm prefix, so a second
  // installation elsewhere also makes this a failure after npm has removed the package.
  if (posix::find_in_path("brimvale", path_of(environment))) return make_error("警告：brimvale 命令仍然存在");
  append_line(output, "Brimvale 已成功卸载");
  return output;
}

CommandResult install_nodejs_on_windows() {
  log::info(kTarget, "[安装Node.js] 使用 Windows 安装方式...");
  // A run that succeeds is still checked: detect_node must find a Node.js afterwards, otherwise
  // the script's output becomes the error and the page is told to restart.
  auto run = utils::run_powershell(windows_nodejs_install_script());
  if (!run.ok()) return failed("Node.js 安装失败", run.error());
  if (detect_node()) return succeeded("Node.js 安装成功！请重启应用以使环境变量生效。");
  return failed("安装后需要重启应用", *run);
}

CommandResult install_brimvale_on_windows() {
  log::info(kTarget, "[安装Brimvale] 使用 Windows 安装方式...");
  auto run = utils::run_powershell(windows_brimvale_install_script());
  if (!run.ok()) return failed("Brimvale installation failed", run.error());
  // Works like the Node.js case: cli_version must answer after the script, or else the script's
  // output is returned as the error.
  if (cli_version()) return succeeded("Brimvale installed successfully!");
  return failed("Restart the app after installation", *run);
}

CommandResult uninstall_brimvale_on_windows(const InstallerTiming& timing) {
  log::info(kTarget, "[卸载Brimvale] 使用 Windows 卸载方式...");
  log::info(kTarget, "[卸载Brimvale] 执行 npm uninstall -g brimvale...");
  auto run = utils::run_cmd(kWindowsUninstallCommand);
  if (!run.ok()) {
    log::warn(kTarget, "[卸载Brimvale] npm uninstall 失败: {}", run.error());
    return failed("Brimvale 卸载失败", run.error());
  }
  log::info(kTarget, "[卸载Brimvale] npm 输出: {}", *run);
  // The pause comes before cli_version asks; a failing version run counts as removed, and a
  // successful one counts as still present.
  std::this_thread::sleep_for(timing.settle);
  if (!cli_version()) return succeeded("Brimvale 已成功卸载！");
  return failed("卸载命令已执行，但 Brimvale 仍然存在，请尝试手动卸载", *run);
}

// "[安装Node.js] ✓ 安装成功" or "[安装Node.js] ✗ 安装失败: {message}".
void log_outcome(const CommandResult& result, std::string_view tag, std::string_view step) {
  // Example: a failed Node.js step with the message "不支持的操作系统" logs the warning "[安装Node.js] ✗
  // 安装失败: 不支持的操作系统".
  if (result.success) {
    log::info(kTarget, "{} ✓ {}成功", tag, step);
  } else {
    log::warn(kTarget, "{} ✗ {}失败: {}", tag, step, result.message);
  }
}

}  // namespace

void to_json(ordered_json& out, const CommandResult& result) {
  out = ordered_json::object();
  out["success"] = result.success;
  out["message"] = result.message;
  out["error"] = shell::optional_json(result.error);
}

// update_available and current_version come from the status; latest_version and error are written
// as null whatever the status holds.
void to_json(ordered_json& out, const CliUpdateStatus& status) {
  out = ordered_json::object();
  out["update_available"] = status.update_available;
  out["current_version"] = shell::optional_json(status.current_version);
  out["latest_version"] = nullptr;
  out["error"] = nullptr;
}

// ordered_json keeps insertion order, so the text reads success, message, error; dump() without an
// indent gives the compact form.
std::string write_command_result(const CommandResult& result) { return ordered_json(result).dump(); }

std::vector<std::pair<std::string, std::string>> npm_environment() {
  std::vector<std::pair<std::string, std::string>> environment;
  // NPM_CONFIG_PREFIX is added only when the prefix text is known; PATH is added in every case,
  // built from npm's global bin folder and the current PATH.
  if (auto prefix = utils::npm_global_dir_text()) environment.emplace_back("NPM_CONFIG_PREFIX", *prefix);
  environment.emplace_back("PATH", utils::cli_path_value(std::nullopt, utils::npm_global_bin_dir_text(),
                                                         utils::path_env()));
  return environment;
}

CommandResult install_nodejs(const std::string& platform) {
  log::info(kTarget, "[安装Node.js] 开始安装 Node.js...");
  log::info(kTarget, "[安装Node.js] 检测到操作系统: {}", platform);
  CommandResult result;
  // Platform names must match exactly: "macos" gets the same refusal as linux, and any other name
  // is unsupported and logged as an error.
  if (platform == "windows") {
    result = install_nodejs_on_windows();
  } else if (platform == "linux" || platform == "macos") {
    result = failed(kNodejsNotAvailable, kUsePackageManager);
  } else {
    log::error(kTarget, "[安装Node.js] 不支持的操作系统: {}", platform);
    result = failed("不支持的操作系统", fmt::format("不支持的操作系统: {}", platform));
  }
  log_outcome(result, "[安装Node.js]", "安装");
  return result;
}

CommandResult install_brimvale(const std::string& platform) {
  log::info(kTarget, "[安装Brimvale] 开始安装 Brimvale...");
  log::info(kTarget, "[安装Brimvale] 检测到操作系统: {}", platform);
  CommandResult result;
  if (platform == "windows") {
    result = install_brimvale_on_windows();
  } else {
    // Every platform name other than "windows", unknown ones included, takes the npm way here,
    // unlike install_nodejs.
    log::info(kTarget, "[安装Brimvale] 使用 Unix 安装方式 (npm)...");
    auto run = install_with_npm();
    // The npm output follows the success text with no separator, e.g. "Brimvale 安装成功！使用 npm 安装
    // Brimvale...\n<npm output>\n<version>".
    result = run.ok() ? succeeded("Brimvale 安装成功！" + *run) : failed("Brimvale 安装失败", run.error());
  }
  log_outcome(result, "[安装Brimvale]", "安装");
  return result;
}

CommandResult uninstall_brimvale(const std::string& platform, const InstallerTiming& timing) {
  log::info(kTarget, "[卸载Brimvale] 开始卸载 Brimvale...");
  log::info(kTarget, "[卸载Brimvale] 检测到操作系统: {}", platform);
  log::info(kTarget, "[卸载Brimvale] 尝试停止服务...");
  (void)utils::run_cli_command({"gateway", "stop"});
  // The stop command's result is ignored, so a gateway that is not running does not block the
  // removal. This wait of timing.settle (500 ms by default) follows the stop, and on Windows a
  // second wait follows npm.
  std::this_thread::sleep_for(timing.settle);
  CommandResult result;
  if (platform == "windows") {
    result = uninstall_brimvale_on_windows(timing);
  } else {
    log::info(kTarget, "[卸载Brimvale] 使用 Unix 卸载方式 (npm)...");
    auto run = uninstall_with_npm();
    result = run.ok() ? succeeded("Brimvale 已成功卸载！" + *run) : failed("Brimvale 卸载失败", run.error());
  }
  log_outcome(result, "[卸载Brimvale]", "卸载");
  return result;
}

CommandResult update_brimvale() {
  log::info(kTarget, "[更新Brimvale] 桌面版已禁用自动更新");
  // Returns a failure with no error text and starts no process; the message points at the
  // installer package.
  return {false, "桌面版不支持自动更新，请通过安装包升级", std::nullopt};
}

CliUpdateStatus check_brimvale_update() {
  log::info(kTarget, "[版本检查] 桌面版已禁用自动更新");
  // Only the current version is looked up; it is null when the command-line interface's version
  // run fails.
  return {false, cli_version()};
}

CommandResult init_brimvale_config() {
  log::info(kTarget, "[初始化配置] 开始初始化 Brimvale 配置...");
  const std::string dir = utils::state_dir();
  log::info(kTarget, "[初始化配置] 配置目录: {}", dir);
  log::info(kTarget, "[初始化配置] 创建配置目录...");
  // The state directory is created before its sub-folders; the first failure returns at once, and
  // folders made earlier remain.
  if (Status created = posix::create_private_directories(dir); !created.ok()) {
    log::error(kTarget, "[初始化配置] ✗ 创建配置目录失败: {}", created.error());
    return failed("创建配置目录失败", created.error());
  }
  // Each sub-path is joined onto the state directory with "/", e.g.
  // "<state>/agents/main/sessions", in the listed order.
  for (const char* sub_path : {"agents/main/sessions", "agents/main/agent", "credentials"}) {
    log::info(kTarget, "[初始化配置] 创建子目录: {}", sub_path);
    if (Status created = posix::create_private_directories(fmt::format("{}/{}", dir, sub_path)); !created.ok()) {
      log::error(kTarget, "[初始化配置] ✗ 创建目录失败: {} - {}", sub_path, created.error());
      return failed(fmt::format("创建目录失败: {}", sub_path), created.error());
    }
  }
  log::info(kTarget, "[初始化配置] 执行: brimvale config set gateway.mode local");
  // The gateway mode is set only after every folder exists; the command's output is logged at
  // debug level only after redaction.
  auto run = utils::run_cli_command({"config", "set", "gateway.mode", "local"});
  if (!run.ok()) {
    log::error(kTarget, "[初始化配置] ✗ 配置初始化失败: {}", redact::text(run.error()));
    return failed("配置初始化失败", run.error());
  }
  log::info(kTarget, "[初始化配置] ✓ 配置初始化成功");
  log::debug(kTarget, "[初始化配置] 命令输出: {}", redact::text(*run));
  return succeeded("配置初始化成功！");
}

Result<std::string> open_install_terminal(const std::string& platform, const std::string& install_type) {
  // The type is checked before the platform, so an unknown type such as "npm" answers "未知的安装类型:
  // npm" on every platform.
  const bool nodejs = install_type == "nodejs";
  if (!nodejs && install_type != "brimvale") return make_error(fmt::format("未知的安装类型: {}", install_type));
  if (platform != "windows") return make_error(nodejs ? kUsePackageManager : kBrimvaleTerminalNotAvailable);
  // Start-Process returns once the window is open, so success means the window was launched, not
  // that anything was installed.
  auto run = utils::run_powershell(nodejs ? windows_nodejs_wizard_launcher() : windows_brimvale_wizard_launcher());
  if (!run.ok()) return make_error(run.error());
  return std::string(nodejs ? "已打开安装终端" : "Opened install terminal");
}

// --- the commands ---

shell::CommandOutcome install_nodejs_command(const shell::AppHandle&, const shell::CommandArgs&) {
  // The platform comes from utils::platform_name, not from the caller; neither the AppHandle nor
  // the arguments are used.
  return shell::CommandOutcome::value_of(ordered_json(install_nodejs(utils::platform_name())));
}

shell::CommandOutcome install_brimvale_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::value_of(ordered_json(install_brimvale(utils::platform_name())));
}

shell::CommandOutcome uninstall_brimvale_command(const shell::AppHandle&, const shell::CommandArgs&) {
  // Uses the default InstallerTiming, so each wait is 500 ms.
  return shell::CommandOutcome::value_of(ordered_json(uninstall_brimvale(utils::platform_name())));
}

shell::CommandOutcome update_brimvale_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::value_of(ordered_json(update_brimvale()));
}

shell::CommandOutcome check_brimvale_update_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::value_of(ordered_json(check_brimvale_update()));
}

shell::CommandOutcome init_brimvale_config_command(const shell::AppHandle&, const shell::CommandArgs&) {
  return shell::CommandOutcome::value_of(ordered_json(init_brimvale_config()));
}

shell::CommandOutcome open_install_terminal_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  // installType is passed on as read; open_install_terminal rejects any value other than "nodejs"
  // and "brimvale".
  return shell::CommandOutcome::from(open_install_terminal(utils::platform_name(), args.string("installType")));
}

}  // namespace brimvale::installer
