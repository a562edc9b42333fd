// The real shell: a GTK 3 run loop, the window "main" on WebKitGTK with the
// client's own scheme (brimvale://localhost/) serving the embedded pages, the
// page bridge with its invoke key, events to the pages, an AppIndicator tray,
// libnotify notifications, the XDG autostart entry and the folder picker.
//
// Only this folder includes GTK or WebKit headers. The client's logic sees it
// through shell::AppHandle; main wires its hooks in ShellHooks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/app_config.h"
#include "shell/app_handle.h"
#include "shell/ipc.h"
#include "support/result.h"

namespace brimvale::gtk {

struct ShellHooks {
  // Runs on the main thread before GTK and WebKit start (so before any thread
  // of theirs reads the environment): the place to change the environment.
  std::function<void(const shell::AppHandle&)> before_start;
  std::function<Status(const shell::AppHandle&)> setup;
  // Every navigation of the window and its frames, with the port gateway_port
  // answers now and whether it is the user's click on a link.
  std::function<bool(const shell::AppHandle&, std::string_view url, std::uint16_t gateway_port,
                     bool user_link_click)>
      allow_navigation;
  // Own commands; false when the name is unknown.
  std::function<bool(const shell::AppHandle&, shell::Invocation&)> dispatch;
  std::function<void(const shell::AppHandle&, std::string_view item_id)> on_tray_item;
  std::function<void(const shell::AppHandle&)> on_exit;
  // The client's part of the clean-up before a direct end of the process
  // (clean_up_before_exit), which raises no exit event.
  std::function<void(const shell::AppHandle&)> on_clean_up;
  // The gateway port the bridge trusts now (0: none): pages of
  // http://127.0.0.1:{port} and http://localhost:{port} may call the own
  // commands. Asked on every call, so it must be cheap.
  std::function<std::uint16_t(const shell::AppHandle&)> gateway_port;
  // The page the window loads again when its web process ended (a crash,
  // the memory limit): the gateway's page with its token while the gateway
  // runs; none for the window's start page.
  std::function<std::optional<std::string>(const shell::AppHandle&)> page_to_restore;
};

// Runs the application: calls hooks.before_start, starts GTK, builds the
// window, calls hooks.setup (an error is
// fatal: "Failed to setup app: {}", exit 101), runs the loop until an exit is
// requested, calls hooks.on_exit, and answers the exit code. A restart
// request re-executes the program in place after the exit hook.
int run_application(const pages::AppContext& context, const ShellHooks& hooks, int argc, char** argv);

// Asks the running application to end its loop with `code`, as the quit item
// does; safe from any thread and from a signal-watching thread.
void request_exit_from_any_thread(int code);

// Test builds: `signal_number` (SIGUSR2; JavaScriptCore owns SIGUSR1) acts
// as a click on the tray item `item_id`, on the main loop. An AppIndicator
// menu is reachable from outside only through the tray host's D-Bus menu,
// which a test display does not have. Call before run_application; signals
// before the window exists are ignored.
void route_signal_to_tray_item(int signal_number, std::string item_id);

}  // namespace brimvale::gtk
