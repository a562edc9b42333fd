/*
 * Reads the installer switches in one pass; a later mode switch overrides an earlier one, and
 * repeats are harmless.
 */
#include "linux_package/installer_arguments.h"

namespace brimvale::linux_package {

InstallRequest parse_installer_arguments(const std::vector<std::string>& args) {
  InstallRequest request;
  for (auto arg = args.begin(); arg != args.end(); ++arg) {
    if (*arg == "/ARGS") {
      // Everything after /ARGS is copied as is, even text that looks like a switch, and the loop
      // stops; a trailing /ARGS gives an empty list.
      request.client_args.assign(std::next(arg), args.end());
      break;
    }
    if (*arg == "/S") {
      request.mode = InstallMode::kQuiet;
    } else if (*arg == "/P") {
      request.mode = InstallMode::kPassive;
    } else if (*arg == "/R") {
      request.relaunch = true;
    } else if (*arg == "/UPDATE") {
      request.update = true;
    } else {
      request.unknown.push_back(*arg);
    }
  }
  return request;
}

}  // namespace brimvale::linux_package
