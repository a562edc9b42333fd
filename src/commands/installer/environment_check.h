// The environment check: is there a Node.js of major version 22 or later, is
// the gateway's command-line interface there, does the state directory
// exist. Its two helpers serve the installers too: detect_node, which looks
// for any Node.js on the machine, and cli_version, the private runtime's
// command-line interface's version.
//
// Every candidate Node.js runs directly with the argument "--version" (an
// argument vector, never a shell line); a version counts when it is not
// empty after trimming and starts with "v". On Linux the candidates are the
// private runtime, `node` along PATH, then the usual places people install
// Node.js to; the Windows list is kept as windows_node_candidates.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace brimvale::installer {

struct EnvironmentStatus {
  bool node_installed = false;
  std::optional<std::string> node_version;
  bool node_version_ok = false;  // major version 22 or more
  bool brimvale_installed = false;
  std::optional<std::string> brimvale_version;
  bool config_dir_exists = false;
  bool ready = false;
  std::string os;
};

void to_json(nlohmann::ordered_json& out, const EnvironmentStatus& status);

// The version text of the first Node.js found, or none.
std::optional<std::string> detect_node();

// The trimmed output of "--version" of the private runtime's command-line
// interface (possibly empty), or none when that run fails.
std::optional<std::string> cli_version();

// The major version of "v22.11.0": every leading "v" removed, the text
// before the first "." as an unsigned 32-bit decimal; 0 when it is not one.
std::uint32_t node_major_version(const std::string& version);

EnvironmentStatus check_environment();

shell::CommandOutcome check_environment_command(const shell::AppHandle& app, const shell::CommandArgs& args);

// --- the candidate lists ---

// Linux, after the private runtime and PATH: /usr/local/bin/node,
// <home>/.volta/bin/node, fnm's default alias (<data home>/fnm and
// <home>/.fnm), nvm's default alias (nvm_default_node).
struct LinuxNodePlaces {
  std::optional<std::string> home;
  std::optional<std::string> xdg_data_home;  // else <home>/.local/share
  std::optional<std::string> nvm_dir;        // else <home>/.nvm
};
std::vector<std::string> linux_node_candidates(const LinuxNodePlaces& places);

// nvm's default Node.js: "<nvm_dir>/alias/default" names a version ("22",
// "v22.11", "v22.11.0"), another alias (followed a few steps, "lts/*"
// included) or "node"/"stable" (the newest); the newest installed
// "<nvm_dir>/versions/node/v…" that matches gives ".../bin/node". None
// when nothing matches.
std::optional<std::string> nvm_default_node(const std::string& nvm_dir);

// Windows, after the private runtime and PATH, in order: Program Files,
// Program Files (x86), nvm4w, the home folder's nvm, fnm, Volta and scoop
// places, chocolatey, %ProgramFiles% and %ProgramFiles(x86)%, %NVM_SYMLINK%,
// and one "%NVM_HOME%\v<version>\node.exe" per "current:" line of nvm's
// settings.txt.
struct WindowsNodePlaces {
  std::optional<std::string> home;
  std::optional<std::string> program_files;
  std::optional<std::string> program_files_x86;
  std::optional<std::string> nvm_symlink;
  std::optional<std::string> nvm_home;
  std::optional<std::string> nvm_settings;  // the text of %NVM_HOME%\settings.txt
};
std::vector<std::string> windows_node_candidates(const WindowsNodePlaces& places);
// The cmd line that asks one of them: the path in double quotes, " --version".
std::string windows_node_version_command(const std::string& path);

}  // namespace brimvale::installer
