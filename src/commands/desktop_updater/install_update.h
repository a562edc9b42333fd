// Installing a downloaded update: end the leftover processes of the
// installation, write the package to the working directory (inside the
// client's private temporary directory), unpack a ZIP package, start the
// installer in a session of its own, then run the shell's clean-up and end
// the client with exit code 0; the page's call is never answered. Every
// failure is one error text and leaves the client running. A failure after
// the gateway stopped is also logged and shown as a desktop notification
// ("更新安装失败"), and a gateway that was running is started again.
//
// On Linux an EXE-kind or native installer (an ELF file, a "#!" script, the
// client's own .run package) is started as a native executable (mode 0700,
// no inherited descriptors) with the EXE rules' arguments, unquoted, and
// BRIMVALE_INSTALL_PREFIX set to the client's prefix (unset when the client
// does not run from <prefix>/bin); an MSI package is refused.
#pragma once

#include <string>

#include "commands/desktop_updater/install_location.h"
#include "shell/app_handle.h"
#include "shell/command.h"
#include "shell/updater/updater.h"

namespace brimvale::desktop_updater {

// The command: needs the pending update and its downloaded bytes; installs
// from copies taken under the lock (which is not held meanwhile). Uses the
// running client's InstallEnvironment unless one is registered as a managed
// record (tests, whose build tree holds other running tests).
shell::CommandOutcome desktop_install_update(const shell::AppHandle& app);

// Returns an error text, or does not return: the process has ended.
std::string install_downloaded_update(const shell::AppHandle& app, const updater::UpdateRecord& update,
                                      const std::string& bytes, const InstallEnvironment& environment);

}  // namespace brimvale::desktop_updater
