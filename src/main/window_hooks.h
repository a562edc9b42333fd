// The window and run-loop hooks: the navigation guard, closing that hides,
// showing the window for the tray and a second start, and the exit event
// that stops the gateway and ends the terminal sessions.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace brimvale::app {

// Where a navigation of the window may go. The window stays on the client's
// own scheme and on the trusted gateway's origin (http on 127.0.0.1 or
// localhost at `gateway_port`; 0: none trusted now, e.g. after a stop, so a
// reload of the gateway's page is refused too). Any other page on this
// machine (another port, https, another loopback name) is someone's server,
// not ours: kOpenInBrowser. Everything else is refused. Hosts are compared
// in their browser-normalised form.
enum class NavigationVerdict { kAllow, kOpenInBrowser, kRefuse };
NavigationVerdict navigation_verdict(std::string_view url, std::uint16_t gateway_port);

// The window's navigation hook: true when navigation_verdict allows it.
// Refusals are logged with the URL (token masked). A user's click on a link
// to another page on this machine opens it in the system browser
// (app.open_path), as external links are; any other way there (a script, a
// frame, a reload) is only refused.
bool allow_navigation(const shell::AppHandle& app, std::string_view url, std::uint16_t gateway_port,
                      bool user_link_click);

// Un-minimises, shows and focuses the window "main", applying `launch_id`
// (a later start's) when not empty; failures are ignored.
void show_main_window(const shell::AppHandle& app, std::string_view launch_id = {});

// A second start of the client: show the window with the start's launch id
// (empty when it had none); its arguments are ignored.
void on_second_instance(const shell::AppHandle& app, std::string_view launch_id);

// Hands second starts to on_second_instance. One may arrive before set-up
// has run, when there is no window to show yet or a start at log-in is still
// to hide it: the request is kept and applied once set-up is done, after
// that hide, with the launch id of the latest early start that had one.
class SecondStartRelay {
 public:
  // The single-instance guard's callback (on its listener thread).
  void on_request(const std::string& launch_id);
  // Once, when set-up has succeeded (on the main thread).
  void on_setup_done(const shell::AppHandle& app);

 private:
  std::mutex mutex_;
  std::optional<shell::AppHandle> app_;
  bool pending_ = false;
  std::string pending_launch_id_;
};

// The page the window loads again after its web process ended: the page the
// window was last sent to on the gateway (with its token) while the gateway
// runs; none (the window's start page) otherwise.
std::optional<std::string> page_to_restore(const shell::AppHandle& app);

// The port whose pages the page bridge serves: the gateway's only while a
// start or adoption of ours is confirmed and its process runs; 0 otherwise
// (after a stop or an exit, whoever binds the port gets no bridge).
std::uint16_t page_bridge_gateway_port(const shell::AppHandle& app);

// The run loop's exit event: stop the gateway and end every terminal session.
void handle_exit_event(const shell::AppHandle& app);

}  // namespace brimvale::app
