/*
 * Builds and launches the WhatsApp login wizard. start_channel_login gathers the env file, session
 * token, gateway port and folders into ChannelLoginInputs and picks the interface's command line;
 * plan_channel_login then turns both into a ChannelLoginPlan of PATH entries, ordered variables
 * and a command. posix_login_script writes only the non-secret variables into the sh text, and
 * secret_environment gives the secret ones to the spawned terminal, so both must be fed the same
 * plan. The script is written atomically with mode 0700 into a private temporary folder and run
 * through x-terminal-emulator. The PowerShell renderers produce text only and are not called in
 * this file.
 */
#include "commands/diagnostics/channel_login.h"

#include <fmt/format.h>

#include <array>

#include "gateway/gateway_manager.h"
#include "platform/posix/files.h"
#include "support/log.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"
#include "utils/shell/session_token.h"

namespace brimvale::diagnostics {
namespace {

namespace fs = std::filesystem;

constexpr auto kTarget = log::target::kDiagnostics;
constexpr const char* kScriptName = "brimvale-whatsapp-login.sh";
constexpr const char* kTerminalProgram = "x-terminal-emulator";

// Step 1 of the wizard: the plugin and its options, each a call that must
// succeed.
constexpr std::array<std::string_view, 4> kEnablePluginCalls{
    "plugins enable whatsapp",
    "config set --strict-json plugins.entries.whatsapp.enabled true",
    "config set channels.whatsapp.dmPolicy pairing",
    "config set channels.whatsapp.groupPolicy allowlist",
};

// Both scripts echo these lines wrapped in single quotes without escaping, so a banner line must
// not contain a single quote.
constexpr const char* kBannerLines[] = {
    "========================================================",
    "            WhatsApp Login Wizard                       ",
    "========================================================",
};

// A name passes only when check_env_key reports ok; plan_channel_login drops any other name, so it
// reaches neither an export line nor the terminal's environment.
bool is_variable_name(std::string_view name) { return utils::check_env_key(name).ok(); }

// Quotes each argument with `quote` and separates them with one blank, so every argument stays one
// word however many blanks it holds.
template <typename Quote>
std::string joined_command(const std::vector<std::string>& argv, Quote quote) {
  std::string text;
  for (const auto& arg : argv) {
    if (!text.empty()) text += ' ';
    text += quote(arg);
  }
  return text;
}

// Joins without quoting, because the caller quotes the whole result once; plan_channel_login drops
// empty entries, so no empty PATH element is produced.
std::string joined_path(const std::vector<std::string>& entries, char separator) {
  std::string text;
  for (const auto& entry : entries) {
    if (!text.empty()) text += separator;
    text += entry;
  }
  return text;
}

// "2" for 2000 ms, "0.050" for 50 ms: what sleep(1) takes.
std::string seconds_text(std::chrono::milliseconds pause) {
  const auto ms = pause.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  // Three zero-padded digits of milliseconds: 1500 ms gives "1.500".
  return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
}

}  // namespace

// --- the plan ---

ChannelLoginPlan plan_channel_login(const ChannelLoginInputs& inputs, const LoginCommandLine& cli) {
  // PATH order matters: the interface's own folder comes first so its runtime is found before any
  // program of the same name, then the npm bin folder, then the client's entries.
  ChannelLoginPlan plan;
  if (cli.path_dir && !cli.path_dir->empty()) plan.path_entries.push_back(*cli.path_dir);
  if (inputs.npm_path_dir && !inputs.npm_path_dir->empty()) plan.path_entries.push_back(*inputs.npm_path_dir);
  // Splits client_path on ':' by hand, dropping the empty entries that occur between two colons or
  // at either end. When no colon is left, colon is npos, substr takes the rest and remove_prefix
  // consumes everything; "/a::/b:" yields "/a" and "/b".
  std::string_view rest = inputs.client_path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (const auto entry = rest.substr(0, colon); !entry.empty()) plan.path_entries.emplace_back(entry);
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
  }

  // Every env-file value is marked secret, so it travels in the terminal's environment and is
  // never written into the script.
  for (const auto& [name, value] : inputs.env_file) {
    if (!is_variable_name(name)) {
      log::warn(kTarget, "[渠道登录] 跳过无效的变量名: {}", name);
      continue;
    }
    // The script sets PATH itself; the terminal keeps the client's, so
    // that it still finds `sh`.
    if (name == "PATH") continue;
    plan.variables.push_back({name, value, true});
  }
  // The token is secret as well; the variables after it are written into the script as export
  // lines, in this order.
  plan.variables.push_back({"BRIMVALE_GATEWAY_TOKEN", inputs.token, true});
  plan.variables.push_back({"BRIMVALE_DESKTOP", "1"});
  plan.variables.push_back({"BRIMVALE_NO_RESPAWN", "1"});
  plan.variables.push_back({"BRIMVALE_GATEWAY_PORT", std::to_string(inputs.port)});
  plan.variables.push_back({"BRIMVALE_STATE_DIR", inputs.state_dir});
  // With no npm prefix known, no export line for NPM_CONFIG_PREFIX is written at all.
  if (inputs.npm_global_dir) plan.variables.push_back({"NPM_CONFIG_PREFIX", *inputs.npm_global_dir});
  // bundle_dir is set only on the private-runtime path, so an installed interface gets no
  // BRIMVALE_GATEWAY_BUNDLE_DIR.
  if (cli.bundle_dir) plan.variables.push_back({"BRIMVALE_GATEWAY_BUNDLE_DIR", *cli.bundle_dir});
  plan.command = cli.argv;
  return plan;
}

// Collects only the variables flagged secret; the others are already in the script text, so
// together the two cover each planned variable once.
posix::EnvironmentList secret_environment(const ChannelLoginPlan& plan) {
  posix::EnvironmentList environment;
  for (const auto& variable : plan.variables) {
    if (variable.secret) environment.emplace_back(variable.name, variable.value);
  }
  return environment;
}

// --- quoting ---

std::string posix_single_quoted(std::string_view value) {
  std::string quoted = "'";
  for (const char c : value) {
    // Inside sh single quotes only the quote itself is special: it is closed, emitted escaped and
    // reopened, so it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string powershell_single_quoted(std::string_view value) {
  // U+2018..U+201B are E2 80 98..9B in UTF-8.
  std::string quoted = "'";
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\'') {
      quoted += "''";
      continue;
    }
    // Matches the first two bytes of a three-byte sequence; the i + 2 bound keeps value[i + 2] in
    // range, so an E2 80 at the very end is copied byte by byte.
    if (value.substr(i, 2) == "\xE2\x80" && i + 2 < value.size()) {
      const auto third = static_cast<unsigned char>(value[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        const std::string_view mark = value.substr(i, 3);
        // The whole three-byte mark is doubled, like the ASCII quote, and i skips past its two
        // trailing bytes.
        quoted.append(mark).append(mark);
        i += 2;
        continue;
      }
    }
    quoted += value[i];
  }
  return quoted + "'";
}

// --- the scripts ---

std::string posix_login_script(const ChannelLoginPlan& plan, const ChannelLoginTiming& timing) {
  std::string script =
      "#!/bin/sh\n"
      "# WhatsApp login wizard. The gateway token and the env file's values come\n"
      "# from this process's environment, never from this file.\n";
  // PATH is exported first so that brimvale_cli and sleep resolve through the planned folders; the
  // joined list is one quoted word, so blanks in a folder survive.
  script += "export PATH=" + posix_single_quoted(joined_path(plan.path_entries, ':')) + "\n";
  for (const auto& variable : plan.variables) {
    // Only non-secret variables are written here; the secrets arrive through the terminal's
    // environment.
    if (!variable.secret) script += fmt::format("export {}={}\n", variable.name, posix_single_quoted(variable.value));
  }
  // Clears the screen with the ANSI cursor-home and erase sequences before the banner.
  script += "\nprintf '\\033[H\\033[2J'\n";
  for (const char* line : kBannerLines) script += fmt::format("echo '{}'\n", line);
  // fail prints in red to standard error, waits for Enter through finish and exits with 1.
  // invoke_brimvale reports the exit status of the failed brimvale_cli through $?. brimvale_cli
  // appends its own arguments to the planned command.
  script +=
      "echo ''\n"
      "\n"
      "# Messages go to standard error: the calls' own output may be discarded.\n"
      "finish() {\n"
      "  echo '' >&2\n"
      "  printf 'Press Enter to close: ' >&2\n"
      "  read -r _ || true\n"
      "}\n"
      "\n"
      "fail() {\n"
      "  echo '' >&2\n"
      "  printf '\\033[31mERROR: %s\\033[0m\\n' \"$1\" >&2\n"
      "  finish\n"
      "  exit 1\n"
      "}\n"
      "\n"
      "brimvale_cli() {\n"
      "  " + joined_command(plan.command, posix_single_quoted) + " \"$@\"\n"
      "}\n"
      "\n"
      "invoke_brimvale() {\n"
      "  brimvale_cli \"$@\" || fail \"brimvale command failed with exit code $?\"\n"
      "}\n"
      "\n"
      "echo 'Step 1/3: Enable WhatsApp plugin...'\n";
  // Each step-1 call discards its standard output; the first call that fails ends the script, and
  // its message still shows because fail writes to standard error.
  for (const auto call : kEnablePluginCalls) script += fmt::format("invoke_brimvale {} >/dev/null\n", call);
  // stop runs without invoke_brimvale, so a gateway that is not running only prints an info line,
  // while start must succeed. The pause is timing.restart_pause, and the default 2000 ms gives
  // "sleep 2".
  script +=
      "echo 'OK: plugin enabled'\n"
      "echo ''\n"
      "\n"
      "echo 'Step 2/3: Restart gateway...'\n"
      "brimvale_cli gateway stop >/dev/null || echo 'Info: gateway was not running, continuing...'\n"
      "sleep " + seconds_text(timing.restart_pause) + "\n"
      "invoke_brimvale gateway start >/dev/null\n"
      "echo 'OK: gateway restarted'\n"
      "echo ''\n"
      "\n"
      "echo 'Step 3/3: Start WhatsApp login...'\n"
      "echo 'Scan the QR code with WhatsApp on your phone.'\n"
      "echo ''\n"
      "invoke_brimvale channels login --channel whatsapp --verbose\n"
      "echo ''\n"
      "echo 'OK: login flow finished'\n"
      "finish\n";
  return script;
}

// Runs the same three steps as the sh wizard. Any throw inside try, including a non-zero
// $LASTEXITCODE raised by Invoke-Brimvale, lands in the catch that prints the message, and the
// window waits for Enter either way; the pause here is a fixed two seconds.
std::string powershell_login_script(const ChannelLoginPlan& plan) {
  std::string script = "$ErrorActionPreference = 'Stop'\n";
  script += "$env:PATH = " + powershell_single_quoted(joined_path(plan.path_entries, ';')) + "\n";
  for (const auto& variable : plan.variables) {
    if (!variable.secret) {
      script += fmt::format("$env:{} = {}\n", variable.name, powershell_single_quoted(variable.value));
    }
  }
  script += "\nClear-Host\n";
  for (const char* line : kBannerLines) script += fmt::format("Write-Host '{}'\n", line);
  script +=
      "Write-Host ''\n"
      "\n"
      "function Invoke-Brimvale {\n"
      "  param([Parameter(ValueFromRemainingArguments = $true)][string[]]$CliArgs)\n"
      "  & " + joined_command(plan.command, powershell_single_quoted) + " @CliArgs\n"
      "  if ($LASTEXITCODE -ne $null -and $LASTEXITCODE -ne 0) {\n"
      "    throw \"brimvale command failed with exit code $LASTEXITCODE\"\n"
      "  }\n"
      "}\n"
      "\n"
      "try {\n"
      "  Write-Host 'Step 1/3: Enable WhatsApp plugin...'\n";
  for (const auto call : kEnablePluginCalls) script += fmt::format("  Invoke-Brimvale {} | Out-Null\n", call);
  script +=
      "  Write-Host 'OK: plugin enabled'\n"
      "  Write-Host ''\n"
      "\n"
      "  Write-Host 'Step 2/3: Restart gateway...'\n"
      "  try {\n"
      "    Invoke-Brimvale gateway stop | Out-Null\n"
      "  } catch {\n"
      "    Write-Host 'Info: gateway was not running, continuing...'\n"
      "  }\n"
      "  Start-Sleep -Seconds 2\n"
      "  Invoke-Brimvale gateway start | Out-Null\n"
      "  Write-Host 'OK: gateway restarted'\n"
      "  Write-Host ''\n"
      "\n"
      "  Write-Host 'Step 3/3: Start WhatsApp login...'\n"
      "  Write-Host 'Scan the QR code with WhatsApp on your phone.'\n"
      "  Write-Host ''\n"
      "  Invoke-Brimvale channels login --channel whatsapp --verbose\n"
      "  Write-Host ''\n"
      "  Write-Host 'OK: login flow finished'\n"
      "} catch {\n"
      "  Write-Host ''\n"
      "  Write-Host ('ERROR: ' + $_.Exception.Message) -ForegroundColor Red\n"
      "}\n"
      "\n"
      "Write-Host ''\n"
      "Read-Host 'Press Enter to close'\n";
  return script;
}

// Prepends the UTF-8 byte-order mark EF BB BF.
std::string with_byte_order_mark(std::string_view text) { return "\xEF\xBB\xBF" + std::string(text); }

// Each backslash is doubled first, so C:\a b\w.ps1 becomes C:\\a b\\w.ps1 inside the double
// quotes, which are then single-quoted for the outer -Command.
std::vector<std::string> powershell_login_launch_arguments(const std::string& script_path) {
  std::string doubled;
  for (const char c : script_path) {
    doubled += c;
    if (c == '\\') doubled += c;
  }
  // Start-Process joins its argument list with blanks: the double quotes
  // keep a path with blanks one argument.
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
          "Start-Process powershell.exe -ArgumentList '-NoProfile','-ExecutionPolicy','Bypass','-File'," +
              powershell_single_quoted("\"" + doubled + "\"")};
}

// --- the command ---

Result<std::string> start_channel_login(const shell::AppHandle& app, const std::string& channel_type,
                                        const ChannelLoginTiming& timing) {
  log::info(kTarget, "[渠道登录] 开始渠道登录流程: {}", channel_type);
  // Any channel other than whatsapp returns an error before any side effect.
  if (channel_type != "whatsapp") return make_error(fmt::format("不支持 {} 的登录向导", channel_type));
  log::info(kTarget, "[渠道登录] WhatsApp 登录流程...");
  log::info(kTarget, "[渠道登录] 启用 whatsapp 插件...");
  (void)utils::run_cli_command({"plugins", "enable", "whatsapp"});

  ChannelLoginInputs inputs;
  inputs.env_file = utils::load_env_file();
  inputs.token = utils::session_gateway_token();
  // Reads the port the GatewayManager holds at the moment of launch.
  inputs.port = app.state<gateway::GatewayManager>()->port.load();
  inputs.state_dir = utils::state_dir();
  inputs.npm_global_dir = utils::npm_global_dir_text();
  inputs.npm_path_dir = utils::npm_global_bin_dir_text();
  inputs.client_path = utils::path_env();

  LoginCommandLine cli;
  const auto node = utils::get_node_path();
  const auto entry = utils::bundle_entry();
  // Prefers the private runtime (node plus the bundle's entry script, with node's folder on PATH
  // and the bundle dir exported), then an installed interface. With neither, the command fails
  // before anything is written.
  if (node && entry) {
    cli.argv = {*node, entry->entry_script};
    cli.path_dir = fs::path(*node).parent_path().string();
    cli.bundle_dir = entry->package_dir;
  } else if (auto installed = utils::find_cli_executable()) {
    cli.argv = {*installed};
    cli.path_dir = fs::path(*installed).parent_path().string();
  } else {
    return make_error("Brimvale CLI is unavailable and bundled runtime could not be found");
  }
  const ChannelLoginPlan plan = plan_channel_login(inputs, cli);

  // The script holds no secrets; mode 0700 lets only the owner read and run it.
  auto dir = posix::private_temp_directory();
  if (!dir.ok()) return make_error(fmt::format("Failed to create login script: {}", dir.error()));
  const fs::path script = *dir / kScriptName;
  if (Status written = posix::write_file_atomically(script, posix_login_script(plan, timing), true, 0700);
      !written.ok()) {
    return make_error(fmt::format("Failed to create login script: {}", written.error()));
  }

  // The terminal is looked up on the client's PATH, not on the planned one.
  const auto terminal = posix::find_in_path(kTerminalProgram, utils::path_env());
  if (!terminal) {
    return make_error("未找到终端程序 (x-terminal-emulator)，无法打开 WhatsApp 登录终端，请安装一个终端模拟器");
  }
  posix::SpawnOptions options;
  options.program = terminal->string();
  // "-e sh <path>" runs the script with sh instead of relying on its shebang line.
  options.args = {"-e", "sh", script.string()};
  // Only the secret variables are placed in the terminal's environment; the script exports the
  // rest itself.
  options.environment = secret_environment(plan);
  // The terminal's own output is discarded; the wizard talks to the user inside its window.
  options.stdout_target = posix::OutputTarget::null();
  options.stderr_target = posix::OutputTarget::null();
  // The window lives on its own; the dropped handle is reaped when it ends.
  auto launched = posix::spawn(std::move(options));
  if (!launched.ok()) return make_error(fmt::format("Failed to launch terminal: {}", launched.error()));
  // Success means only that the terminal started; the wizard's outcome is never reported back.
  return std::string("已启动 WhatsApp 登录终端");
}

shell::CommandOutcome start_channel_login_command(const shell::AppHandle& app, const shell::CommandArgs& args) {
  // channelType is passed as given, and timing keeps its default 2000 ms pause.
  return shell::CommandOutcome::from(start_channel_login(app, args.string("channelType")));
}

}  // namespace brimvale::diagnostics
