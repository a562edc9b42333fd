// Where the running client is installed, as an installation sees it on
// Linux, and the clean-up of leftover processes before an installer starts.
//
// The installation is the resource directory <prefix>/lib/com.brimvale.desktop
// (the gateway package and its runtime) plus the client's own executable
// file. A directory that other programs share (/usr/bin, ~/.local/bin, a
// prefix, the home folder) is never an installation directory: it is refused
// with a clear text rather than searched for processes to end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "support/result.h"

namespace brimvale::desktop_updater {

struct InstallEnvironment {
  std::filesystem::path executable;                 // the running client's file
  std::optional<std::filesystem::path> install_dir;  // the resource directory, when there is one
  // <P> for an executable at <P>/bin/brimvale-desktop, handed to the
  // installer as BRIMVALE_INSTALL_PREFIX.
  std::optional<std::filesystem::path> prefix;
  std::vector<std::string> client_args;  // after the program path
  pid_t own_pid = 0;
  // How long the clean-up waits for the ended processes to go.
  std::chrono::milliseconds leftover_wait{1200};
};

// The running client's environment: its executable (/proc/self/exe), the
// shell's resource directory, its arguments and pid. Fails with
// "解析当前安装目录失败: {}" when the executable cannot be read.
Result<InstallEnvironment> current_install_environment(const shell::AppHandle& app);

// <P> when `executable` is <P>/bin/brimvale-desktop.
std::optional<std::filesystem::path> install_prefix_of(const std::filesystem::path& executable);

// True for directories other programs share: "/", the home folder and its
// ancestors, and folders named like the shared parts of a prefix (bin, sbin,
// lib, lib64, libexec, share, usr, local, opt, ...).
bool is_shared_program_directory(const std::filesystem::path& dir);

// Ends (SIGKILL) every process of this user, other than `own_pid`, that
// runs from the installation, then waits up to `leftover_wait` for them to
// go. A process runs from it when its executable is the client's file or
// lies in the installation directory, or when it is the private runtime's
// interpreter (node-runtime/linux-x64/bin/node is a link, so the process
// shows the link's target) and its first argument that is not an option
// names a script inside the installation directory (a runtime still being
// started, whose arguments read empty, is looked at again for up to
// `leftover_wait`). Nothing broader: a shell
// whose working directory is there is not stopped. Texts: the refused directory,
// "升级前结束残留进程失败 (PID {}): {}" for a kill that fails.
Status stop_leftover_processes(const InstallEnvironment& environment);

// The prefix the installer will write (the client's, else ~/.local) must
// take new files where it replaces them (bin, lib, share, or the prefix where
// these are missing): else "无法写入安装目录 {path}: {error}".
Status check_prefix_writable(const InstallEnvironment& environment);

}  // namespace brimvale::desktop_updater
