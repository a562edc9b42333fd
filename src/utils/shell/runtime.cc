/*
 * Starts the gateway's command-line interface on the private Node.js runtime and runs hidden
 * helper programs, turning what they print into results. get_node_path and bundle_entry each read
 * BRIMVALE_GATEWAY_BUNDLE_DIR afresh, and run_cli_command needs both before it builds the child's
 * PATH with cli_path_value and its environment with cli_environment. The script runners go through
 * run_inherited and then finish_script, which passes start errors through, returns trimmed stdout
 * on success and otherwise picks an error text with script_failure_text. The only shared state is
 * the atomic gateway port, which is read once per command-line run.
 */
#include "utils/shell/runtime.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "support/debug_text.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/utf8.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"
#include "utils/shell/session_token.h"

namespace brimvale::utils {
namespace fs = std::filesystem;
namespace {

// Atomic so the port can be stored and read from any thread without a lock; a run reads it once,
// so a later store does not affect a child already being set up.
std::atomic<std::uint16_t> gateway_port{kDefaultGatewayPort};

// BRIMVALE_GATEWAY_BUNDLE_DIR, read afresh each time; empty counts as unset.
std::optional<std::string> bundle_dir_variable() {
  const char* value = std::getenv("BRIMVALE_GATEWAY_BUNDLE_DIR");
  // Treating "" as unset keeps bundle_entry from probing "brimvale.mjs" relative to the current
  // directory.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string trimmed(const std::string& text) { return std::string(utf8::trim(text)); }

// Runs a hidden helper program with the inherited working directory and the
// client's environment (plus `environment`); the error text of a start
// failure is the system's.
Result<posix::CapturedOutput> run_inherited(std::string program, std::vector<std::string> args,
                                            posix::EnvironmentList environment = {}) {
  posix::SpawnOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.environment = std::move(environment);
  return posix::run_and_capture(std::move(options));
}

// A start failure keeps its error text as is; a child that ran but failed gets
// script_failure_text, so its stdout is dropped whenever stderr has text.
Result<std::string> finish_script(const Result<posix::CapturedOutput>& run) {
  if (!run.ok()) return make_error(run.error());
  const std::string out = utf8::decode_lossy(run->stdout_bytes);
  const std::string err = utf8::decode_lossy(run->stderr_bytes);
  if (run->status.success()) return trimmed(out);
  return make_error(script_failure_text(out, err, run->status.code_text()));
}

}  // namespace

std::uint16_t current_gateway_port() { return gateway_port.load(); }
void set_current_gateway_port(std::uint16_t port) { gateway_port.store(port); }

// --- the private runtime ---

std::optional<std::string> node_path_for_bundle_dir(const std::string& bundle_dir) {
  fs::path folder(bundle_dir);
  // A trailing "/" names the same folder.
  if (!folder.has_filename()) folder = folder.parent_path();
  // Only the root and the empty path have no parent; a bare folder name has
  // the empty parent, so the runtime is then looked up relative to the
  // current directory, as the package directory itself is.
  if (folder.empty() || folder == folder.root_path()) return std::nullopt;
  // The runtime sits beside the package folder, not inside it: "/opt/app/gateway/" becomes
  // "/opt/app/gateway" and gives "/opt/app/node-runtime/linux-x64/bin/node"; the bare "gateway"
  // gives the relative "node-runtime/linux-x64/bin/node".
  return (folder.parent_path() / "node-runtime" / "linux-x64" / "bin" / "node").string();
}

std::optional<std::string> get_node_path() {
  if (const auto dir = bundle_dir_variable()) {
    if (const auto node = node_path_for_bundle_dir(*dir)) {
      // path_exists follows symlinks, so a dangling link counts as missing and falls through to
      // the warning.
      if (path_exists(*node)) {
        log::info(log::target::kShell, "[Shell] 使用内置 Node.js: {}", *node);
        return node;
      }
      log::debug(log::target::kShell, "[Shell] 内置 Node.js 不存在: {}", *node);
    }
  }
  // Also reached when the variable is unset or names the root, so every failed lookup logs this
  // warning.
  log::warn(log::target::kShell, "[Shell] 生产模式下内置 Node.js 不可用，不回退到系统版本");
  return std::nullopt;
}

std::optional<BundleEntry> bundle_entry() {
  const auto dir = bundle_dir_variable();
  if (!dir) return std::nullopt;
  // "brimvale.mjs" is checked first; "dist/entry.js" is used only when it is absent.
  for (const fs::path& entry : {fs::path(*dir) / "brimvale.mjs", fs::path(*dir) / "dist" / "entry.js"}) {
    if (path_exists(entry)) return BundleEntry{*dir, entry.string()};
  }
  return std::nullopt;
}

// --- the command-line interface ---

std::string format_argument_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    // Each argument is decoded lossily, then quoted; redaction is left to the caller's log line.
    out += debug_text::debug_quote(utf8::decode_lossy(args[i]));
  }
  return out + "]";
}

std::string cli_path_value(const std::optional<std::string>& runtime_dir,
                           const std::optional<std::string>& npm_bin_dir, const std::string& client_path) {
  std::vector<std::string> entries;
  if (runtime_dir) entries.push_back(*runtime_dir);
  if (npm_bin_dir) entries.push_back(*npm_bin_dir);
  // The client's PATH is split so that an empty entry in it (which would mean
  // the current directory) is dropped too.
  std::string_view rest = client_path;
  // Each colon-separated piece, empty ones included, becomes its own entry: "/usr/bin::/bin" gives
  // "/usr/bin", "" and "/bin", and an empty PATH gives one empty entry.
  while (true) {
    const std::size_t colon = rest.find(':');
    entries.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return posix::join_path_entries(entries);
}

std::vector<std::pair<std::string, std::string>> cli_environment(
    const std::vector<std::pair<std::string, std::string>>& env_file_entries, const std::string& token,
    std::uint16_t port, const std::string& state_dir, const std::string& path_value,
    const std::optional<std::string>& npm_prefix) {
  // The env file's entries come first, so a PATH or BRIMVALE_GATEWAY_PORT line in the file is
  // replaced by the fixed values added after it.
  std::vector<std::pair<std::string, std::string>> environment = env_file_entries;
  environment.emplace_back("BRIMVALE_GATEWAY_TOKEN", token);
  environment.emplace_back("BRIMVALE_GATEWAY_PORT", std::to_string(port));
  environment.emplace_back("BRIMVALE_DESKTOP", "1");
  environment.emplace_back("BRIMVALE_STATE_DIR", state_dir);
  environment.emplace_back("PATH", path_value);
  if (npm_prefix) environment.emplace_back("NPM_CONFIG_PREFIX", *npm_prefix);
  return environment;
}

std::string cli_failure_text(const std::string& stdout_text, const std::string& stderr_text) {
  // Trimming also removes the joining newline when one side is empty: stdout "" and stderr
  // "boom\n" give "boom".
  return trimmed(stdout_text + "\n" + stderr_text);
}

Result<std::string> run_cli_command(const std::vector<std::string>& args) {
  // Arguments may carry a URL with credentials or a token parameter.
  log::debug(log::target::kShell, "[Shell] 执行 brimvale 命令: {}", redact::text(format_argument_list(args)));
  // The env file is read on every run, so hand edits take effect without a restart.
  const EnvMap env_file = load_env_file();

  // Both look-ups always run, so both log their findings.
  const auto node = get_node_path();
  const auto entry = bundle_entry();
  // A missing runtime and a missing entry both lead to the same kBundleUnavailable text.
  if (!node || !entry) {
    log::warn(log::target::kShell,
              "[Shell] 生产模式下 bundle 模式不可用（Node.js 或 entry 缺失），不回退到全局 brimvale");
    return make_error(kBundleUnavailable);
  }
  log::debug(log::target::kShell, "[Shell] bundle 模式: node={}, entry={}, dir={}", *node, entry->entry_script,
             entry->package_dir);

  // The parent is empty only for a bare file name; then no runtime entry is added, so PATH never
  // gains an empty entry from it.
  const fs::path runtime_parent = fs::path(*node).parent_path();
  const std::optional<std::string> runtime_dir =
      runtime_parent.empty() ? std::nullopt : std::optional<std::string>(runtime_parent.string());
  // Putting the runtime's folder first means a bare "node" looked up along the child's PATH finds
  // the private runtime before any system one.
  const std::string path_value = cli_path_value(runtime_dir, npm_global_bin_dir_text(), path_env());

  posix::SpawnOptions options;
  options.program = *node;
  options.args = {"--no-deprecation", entry->entry_script};
  // The caller's arguments follow the entry script, so Node.js passes them to the script instead
  // of reading them as its own options.
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.working_dir = entry->package_dir;
  options.environment = cli_environment({env_file.begin(), env_file.end()}, session_gateway_token(),
                                        current_gateway_port(), state_dir(), path_value, npm_global_dir_text());
  // As for the gateway: the package's temporary files go to our private folder.
  if (auto temp_dir = gateway_temp_dir()) options.environment.emplace_back("TMPDIR", temp_dir->string());
  // When the private temporary folder cannot be made, TMPDIR is not set and the child keeps the
  // client's value.
  auto run = posix::run_and_capture(std::move(options));
  if (!run.ok()) return make_error("执行失败: " + run.error());

  const std::string out = utf8::decode_lossy(run->stdout_bytes);
  const std::string err = utf8::decode_lossy(run->stderr_bytes);
  log::debug(log::target::kShell, "[Shell] 命令退出码: {}", run->status.code_text());
  // Unlike the script runners, success returns stdout untrimmed.
  if (run->status.success()) return out;
  return make_error(cli_failure_text(out, err));
}

// --- hidden command lines and scripts ---

std::string script_failure_text(const std::string& stdout_text, const std::string& stderr_text,
                                const std::string& exit_code_text) {
  // Order of preference: stderr "  \n" with stdout "ok" gives "ok"; both blank gives the exit-code
  // text.
  std::string err = trimmed(stderr_text);
  if (!err.empty()) return err;
  std::string out = trimmed(stdout_text);
  if (!out.empty()) return out;
  return "Command failed with exit code: " + exit_code_text;
}

Result<std::string> run_cmd(const std::string& command_line) {
  return finish_script(run_inherited("/bin/sh", {"-c", command_line}));
}

Result<std::string> run_powershell(const std::string& script) {
  // Only a PowerShell the user installed (pwsh) is used; there is no other.
  if (!posix::find_in_path("pwsh", path_env())) return make_error("PowerShell 在此平台不可用");
  return finish_script(run_inherited(
      "pwsh", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script}));
}

Result<std::string> run_bash(const std::string& script) { return finish_script(run_inherited("bash", {"-c", script})); }

Result<std::string> run_program(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::pair<std::string, std::string>>& environment) {
  return finish_script(run_inherited(program, args, environment));
}

// Failure here reports only stderr, which may be an empty text when the program printed nothing.
Result<std::string> program_version(const std::string& program) {
  auto run = run_inherited(program, {"--version"});
  if (!run.ok()) return make_error(run.error());
  if (run->status.success()) return trimmed(utf8::decode_lossy(run->stdout_bytes));
  return make_error(trimmed(utf8::decode_lossy(run->stderr_bytes)));
}

// --- a command-line interface installed elsewhere ---

std::vector<std::string> cli_candidates(const std::optional<std::string>& npm_global_dir,
                                        const std::optional<std::string>& home) {
  std::vector<std::string> candidates;
  if (npm_global_dir) candidates.push_back((fs::path(*npm_global_dir) / "bin" / "brimvale").string());
  if (home) candidates.push_back((fs::path(*home) / ".npm-global" / "bin" / "brimvale").string());
  // The fixed system locations come last; find_cli_executable takes the first candidate that
  // exists, so the user's npm folders win.
  candidates.emplace_back("/usr/local/bin/brimvale");
  candidates.emplace_back("/usr/bin/brimvale");
  return candidates;
}

std::vector<std::string> windows_cli_candidates(const std::optional<std::string>& npm_global_dir,
                                                const std::optional<std::string>& appdata,
                                                const std::optional<std::string>& home) {
  std::vector<std::string> candidates;
  if (npm_global_dir) {
    candidates.push_back(*npm_global_dir + "\\brimvale.cmd");
    candidates.push_back(*npm_global_dir + "\\brimvale");
  }
  // This fixed location is checked between the npm folder and %APPDATA%; the order mirrors the
  // Linux list's preference for the user's own installs.
  candidates.emplace_back("C:\\nvm4w\\nodejs\\brimvale.cmd");
  if (appdata) candidates.push_back(*appdata + "\\npm\\brimvale.cmd");
  if (home) candidates.push_back(*home + "\\AppData\\Roaming\\npm\\brimvale.cmd");
  candidates.emplace_back("C:\\Program Files\\nodejs\\brimvale.cmd");
  return candidates;
}

std::optional<std::string> find_cli_executable() {
  // With no known home directory, both the npm folder and the "~/.npm-global" candidate are left
  // out, and only the system paths remain.
  const auto home = posix::home_directory();
  const auto candidates =
      cli_candidates(npm_global_dir_text(), home ? std::optional<std::string>(home->string()) : std::nullopt);
  for (const std::string& candidate : candidates) {
    if (path_exists(candidate)) {
      log::info(log::target::kShell, "[Shell] Found brimvale at {}", candidate);
      return candidate;
    }
  }
  // As `where` would: a hit on PATH yields the bare command name.
  if (posix::find_in_path("brimvale", path_env())) return std::string("brimvale");
  return std::nullopt;
}

}  // namespace brimvale::utils
