// The tray icon's menu and its handler. The handler only dispatches: start,
// stop and restart each run on a new thread of the gateway supervision; quit
// stops the gateway on the main thread and ends the client with code 0.
#pragma once

#include <string_view>

#include "shell/app_handle.h"
#include "support/result.h"

namespace brimvale::app {

// status, -, start, stop, restart, -, open, -, quit; tooltip "Brimvale桌面版".
shell::TraySpec tray_spec();

// Builds the tray and registers TrayMenuState.
Status build_tray(const shell::AppHandle& app);

void handle_tray_menu_event(const shell::AppHandle& app, std::string_view item_id);

}  // namespace brimvale::app
