// The shell's own plugins as the pages reach them ("plugin:event|listen",
// "plugin:process|restart", "plugin:shell|open", ...), after the permission
// grant admitted the call. Runs on the main loop.
#pragma once

#include <string>
#include <string_view>

#include "pages/app_config.h"
#include "pages/permission_grant.h"
#include "shell/ipc.h"
#include "support/result.h"

namespace brimvale::gtk {

// What the plugins need of the shell; the signatures match ShellBackend's,
// so the shell implements both with one set of methods.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Listeners of the current page, by event name.
  virtual void add_page_listener(const std::string& event) = 0;
  virtual void remove_page_listener(const std::string& event) = 0;
  virtual void deliver_event(const std::string& event, const std::string& payload_json) = 0;
  virtual void request_exit(int code) = 0;
  virtual void request_restart() = 0;
  virtual Status open_path(std::string_view path_or_url) = 0;
  virtual Status autostart_enable() = 0;
  virtual Status autostart_disable() = 0;
  virtual Result<bool> autostart_is_enabled() = 0;
  virtual Status notify(std::string_view title, std::string_view body) = 0;
  virtual std::string window_title() = 0;
  virtual const pages::AppConfig& app_config() const = 0;
};

// The plugins registered in this shell and the commands each one knows. The
// grant admits more; an admitted command a plugin does not know is answered
// "Command {} not found".
pages::PluginRegistry registered_plugins();

// Runs an admitted plugin command with its arguments (JSON text). Arguments
// of an unexpected type give an error answer, never an exception.
shell::Answer run_plugin_command(PluginHost& host, const std::string& plugin, const std::string& command,
                                 const std::string& arguments_json);

}  // namespace brimvale::gtk
