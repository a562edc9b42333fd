// What the update package's installer is asked to do, read from its command
// line as the client's updater writes it for an EXE installer: the mode
// switches ("/S" "/R" quiet, "/P" "/R" passive, none for the basic
// interface), "/UPDATE", then — when the client had arguments — "/ARGS"
// followed by them, each as it was. The client's arguments take the rest of
// the line: nothing after "/ARGS" is read as a switch.
#pragma once

#include <string>
#include <vector>

namespace brimvale::linux_package {

enum class InstallMode { kBasicUi, kQuiet, kPassive };

struct InstallRequest {
  InstallMode mode = InstallMode::kBasicUi;
  bool relaunch = false;  // "/R"
  bool update = false;    // "/UPDATE": a running client is being replaced
  std::vector<std::string> client_args;
  std::vector<std::string> unknown;  // other arguments before "/ARGS", in order

  // The client is started afterwards when asked to, and always after an
  // update: the user was running the client that the update replaced.
  bool start_client() const { return relaunch || update; }
  // Quiet installs print nothing but errors.
  bool reports_progress() const { return mode != InstallMode::kQuiet; }
};

InstallRequest parse_installer_arguments(const std::vector<std::string>& args);

}  // namespace brimvale::linux_package
