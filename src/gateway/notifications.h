// Desktop notifications of the supervisor, titled with the application's
// display name.
#pragma once

#include <string_view>

#include "shell/app_handle.h"

namespace brimvale::gateway {

inline constexpr std::string_view kAppDisplayName = "Brimvale桌面版";

// Shows a notification "Brimvale桌面版" with `body`; a failure is ignored.
void show_desktop_notification(const shell::AppHandle& app, std::string_view body);

}  // namespace brimvale::gateway
