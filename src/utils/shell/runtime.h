// The private runtime and the command runners. The gateway's command-line
// interface only ever runs on the private Node.js runtime beside the gateway
// package ("<bundle parent>/node-runtime/linux-x64/bin/node"), with the
// package's own entry script; the package directory comes only from
// BRIMVALE_GATEWAY_BUNDLE_DIR (read afresh on every lookup; empty counts as
// unset). Every runner starts its child with stdin from /dev/null, drains
// both outputs together, decodes them as lossy UTF-8 and waits without a time
// limit. A child killed by a signal is a failure (its exit code is "None").
// The runners keep no state and may run on any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace brimvale::utils {

// The port handed to every command-line run: one process-wide atomic, 28789
// at start. Adoption and spawn of the gateway store into it.
inline constexpr std::uint16_t kDefaultGatewayPort = 28789;
std::uint16_t current_gateway_port();
void set_current_gateway_port(std::uint16_t port);

// The text the page sees when the private runtime or the entry is missing.
inline constexpr const char* kBundleUnavailable = "内置 brimvale 不可用，请重新安装应用";

// The private runtime's path, when the file exists; never another Node.js.
std::optional<std::string> get_node_path();

struct BundleEntry {
  std::string package_dir;  // BRIMVALE_GATEWAY_BUNDLE_DIR unchanged
  std::string entry_script; // "<dir>/brimvale.mjs", else "<dir>/dist/entry.js"
};
std::optional<BundleEntry> bundle_entry();

// Runs the gateway's command-line interface: the runtime with
// "--no-deprecation", the entry script and `args`, in the package directory,
// with the env file's entries and then BRIMVALE_GATEWAY_TOKEN,
// BRIMVALE_GATEWAY_PORT, BRIMVALE_DESKTOP=1, BRIMVALE_STATE_DIR, PATH and
// NPM_CONFIG_PREFIX. Success: standard output unchanged. Failure: "执行失败:
// {os error}", kBundleUnavailable, or stdout "\n" stderr trimmed.
Result<std::string> run_cli_command(const std::vector<std::string>& args);

// A command line through /bin/sh -c; a script through pwsh (when installed,
// else "PowerShell 在此平台不可用") or bash -c. Success: trimmed stdout.
// Failure: trimmed stderr, else trimmed stdout, else "Command failed with
// exit code: Some(n)" / "None".
Result<std::string> run_cmd(const std::string& command_line);
Result<std::string> run_powershell(const std::string& script);
Result<std::string> run_bash(const std::string& script);
// A program with an argument vector, never through a shell (a bare name is
// looked up along the child's PATH), with `environment` set on top of the
// client's; the result as run_cmd's.
Result<std::string> run_program(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::pair<std::string, std::string>>& environment = {});

// The program's trimmed answer to "--version"; failure: the start error or
// the trimmed standard error.
Result<std::string> program_version(const std::string& program);

// A command-line interface installed elsewhere (for diagnostics and the
// channel log-in): the first existing candidate of cli_candidates(), else
// "brimvale" when PATH holds one, else none.
std::optional<std::string> find_cli_executable();

// --- the pieces, for callers and tests ---

// The runtime path for a package directory: "<parent>/node-runtime/linux-x64/bin/node";
// none for the root or an empty text (a bare folder name has the empty parent).
std::optional<std::string> node_path_for_bundle_dir(const std::string& bundle_dir);

// The Linux candidates, in order: "<npm_global_dir>/bin/brimvale" (when
// known), "<home>/.npm-global/bin/brimvale" (when known),
// "/usr/local/bin/brimvale", "/usr/bin/brimvale".
std::vector<std::string> cli_candidates(const std::optional<std::string>& npm_global_dir,
                                        const std::optional<std::string>& home);
// The Windows candidates (kept for a later Win32 backend): npm dir
// "brimvale.cmd" and "brimvale", "C:\nvm4w\nodejs\brimvale.cmd",
// "%APPDATA%\npm\brimvale.cmd", "<home>\AppData\Roaming\npm\brimvale.cmd",
// "C:\Program Files\nodejs\brimvale.cmd"; then `where brimvale` decides.
std::vector<std::string> windows_cli_candidates(const std::optional<std::string>& npm_global_dir,
                                                const std::optional<std::string>& appdata,
                                                const std::optional<std::string>& home);

// The PATH a command-line child gets: the runtime's folder, the npm bin
// folder, then the client's PATH; empty entries dropped.
std::string cli_path_value(const std::optional<std::string>& runtime_dir,
                           const std::optional<std::string>& npm_bin_dir, const std::string& client_path);

// The environment a command-line child gets on top of the client's, in the
// order it is applied (a later entry of a name replaces an earlier one).
std::vector<std::pair<std::string, std::string>> cli_environment(
    const std::vector<std::pair<std::string, std::string>>& env_file_entries, const std::string& token,
    std::uint16_t port, const std::string& state_dir, const std::string& path_value,
    const std::optional<std::string>& npm_prefix);

// The argument list as the debug line shows it: ["a", "b \"c\""].
std::string format_argument_list(const std::vector<std::string>& args);

// The error text of a failed command-line run: stdout "\n" stderr, trimmed.
std::string cli_failure_text(const std::string& stdout_text, const std::string& stderr_text);
// The error text of a failed run_cmd / run_powershell / run_bash.
std::string script_failure_text(const std::string& stdout_text, const std::string& stderr_text,
                                const std::string& exit_code_text);

}  // namespace brimvale::utils
