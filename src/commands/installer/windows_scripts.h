// The PowerShell scripts of the Windows installers, kept as text for the
// Windows build (golden tests hold them): the hidden Node.js and
// command-line install scripts, and the launchers of the visible install
// wizards. Nothing here runs anything.
//
// Scripts downloaded from the network are never piped into a shell: the
// Node.js install script tries an installed Node.js, then winget, and
// otherwise reports the failure (there is no fallback that runs a version
// manager's install script fetched with "irm ... | iex").
#pragma once

#include <string>

namespace brimvale::installer {

// Hidden and awaited: ends 0 once `node --version` answers (before or after
// a winget installation), else 1 with "Node.js 安装失败".
std::string windows_nodejs_install_script();

// Hidden and awaited: needs Node.js, runs "npm install -g brimvale@latest
// --unsafe-perm" and asks the installed command for its version.
std::string windows_brimvale_install_script();

// One command that opens the elevated, visible Node.js wizard window.
std::string windows_nodejs_wizard_launcher();

// One command that opens the visible command-line set-up wizard window.
std::string windows_brimvale_wizard_launcher();

// The hidden cmd line of the Windows uninstallation.
inline constexpr const char* kWindowsUninstallCommand = "npm uninstall -g brimvale";

}  // namespace brimvale::installer
