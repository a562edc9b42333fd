// A desktop notification sent by the installer, which has no window of its
// own: the one way to tell the user that an update failed.
#pragma once

#include <string>

namespace brimvale::linux_package {

// Sends the notification on the session bus without waiting for the
// server's answer (one that never answers must not hold the installer).
// Best effort: without a session bus nothing is shown.
void send_desktop_notice(const std::string& app_name, const std::string& title, const std::string& body);

}  // namespace brimvale::linux_package
