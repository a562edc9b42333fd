// What a terminal session runs and with which environment, as plain
// functions: the PATH order and variables, the shell, the `brimvale` command
// shim (and the Windows `brimvale.cmd` bytes), the bash rc file that gives the
// prompt its "> " end, and the Windows registry merge of the base
// environment. Nothing here touches the file system but
// write_terminal_files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/process.h"
#include "support/result.h"

namespace brimvale::terminal {

using posix::EnvironmentList;

// What the environment of a new session is built from, gathered by
// terminal_create from the client's environment and subsystem 1.
struct TerminalEnvironmentInputs {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  // BRIMVALE_GATEWAY_BUNDLE_DIR when set to valid, non-empty UTF-8.
  std::optional<std::string> bundle_dir;
  // The private runtime (get_node_path), looked for only with a bundle dir.
  std::optional<std::string> node_path;
  // The gateway's entry script (bundle_entry), looked for only with a runtime.
  std::optional<std::string> entry_script;
  // The folder holding the `brimvale` shim; none when the private temporary
  // directory is not usable (then nothing of ours goes on PATH there).
  std::optional<std::string> shim_dir;
  // "<state>/npm-global" and its "bin" folder; none without a home directory.
  std::optional<std::string> npm_global_dir;
  std::optional<std::string> npm_global_bin_dir;
  std::optional<std::string> home;
  std::string client_path;  // "" when unset or not UTF-8
  std::string token;
  std::uint16_t port = 0;
  std::string state_dir;
};

struct TerminalEnvironmentPlan {
  // Set on top of the base environment, in this order.
  EnvironmentList variables;
  // Removed from the base environment unless set above.
  std::vector<std::string> removed;
  // PATH, in order; no entry is empty.
  std::vector<std::string> path_entries;
  std::optional<std::string> working_dir;
  // The runtime and entry script were found: write the command shim.
  bool write_shim = false;
};

TerminalEnvironmentPlan plan_terminal_environment(const TerminalEnvironmentInputs& inputs);

// `base` with the plan applied: removed names dropped, variables set (a name
// already present keeps its place and takes the new value).
EnvironmentList apply_plan(const EnvironmentList& base, const TerminalEnvironmentPlan& plan);

// The client's own environment, in order (posix::current_environment).
EnvironmentList process_environment();

// The shell of a session.
struct ShellCommand {
  std::string program;
  std::vector<std::string> args;
};
// `pwsh -NoLogo` when pwsh is found along `path_value`; else bash, interactive,
// with our rc file when there is one.
ShellCommand choose_shell(const std::string& path_value, const std::optional<std::string>& rc_file);

// The rc file bash runs: the user's ~/.bashrc, then a prompt ending in "> "
// (Debian's /etc/bash.bashrc resets a PS1 taken from the environment).
std::string bash_rc_contents();
// The `brimvale` shim on PATH: the private runtime on the entry script.
std::string posix_command_shim();
// The Windows `brimvale.cmd`: two CR LF lines, 87 bytes.
std::string windows_command_shim();

// The shim folder "<private temporary directory>/brimvale-terminal", created
// with mode 0700; none when the private directory is not usable.
std::optional<std::filesystem::path> shim_directory();
// Writes the rc file (0600) into `shim_dir`; its path, none on failure.
std::optional<std::string> write_bash_rc(const std::filesystem::path& shim_dir);
// Writes the executable shim "brimvale" (0700); a failure is passed over.
void write_command_shim(const std::filesystem::path& shim_dir);

// PATH entries joined with ";" (Windows), empty entries left out.
std::string join_windows_path(const std::vector<std::string>& entries);

// --- the Windows base environment: the process environment refreshed from
// the registry (kept for a Win32 backend) ---

struct RegistryValue {
  enum class Kind { kString, kExpandString, kMultiString, kOther };
  std::string name;
  Kind kind = Kind::kString;
  std::string data;
};

// %NAME% replaced by the variable of `environment` (names without regard to
// case); a reference to an unknown name stays as it is.
std::string expand_environment_strings(const std::string& text, const EnvironmentList& environment);

// `process` with the machine key's values (but "username") and then the user
// key's values on top; a user "Path" is appended to the present one with ";".
// Names compare without regard to case; an entry keeps its place.
EnvironmentList merge_registry_environment(const EnvironmentList& process, const std::vector<RegistryValue>& machine,
                                           const std::vector<RegistryValue>& user);

}  // namespace brimvale::terminal
