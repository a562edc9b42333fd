// The 59 command names the pages may call, kept as data so that a test can
// hold the command table against them.
#include "known_command_names.h"

#include <algorithm>

namespace brimvale::app {
namespace {

// missing_command_names reports names in the order of this list, and is_known searches it from
// start to end.
constexpr std::string_view kKnownNames[] = {
    // configuration
    "get_config", "save_config", "get_desktop_config", "save_desktop_config", "get_exec_approvals",
    "save_exec_approvals", "get_env_value", "save_env_value", "get_ai_config", "get_ai_providers",
    "get_official_providers", "save_provider", "delete_provider", "switch_model", "set_primary_model",
    "add_available_model", "get_channels_config", "save_channel_config", "clear_channel_config",
    "list_pairing_requests", "approve_pairing_code", "get_or_create_gateway_token", "get_dashboard_url",
    "autostart_enable", "autostart_disable", "autostart_is_enabled", "pick_folder", "open_config_dir",
    // gateway supervision
    "start_service", "stop_service", "restart_service", "stop_gateway", "get_service_status", "get_logs",
    "check_port_in_use", "get_brimvale_version", "check_brimvale_installed",
    // set-up, diagnostics and self-update
    "check_environment", "get_system_info", "install_nodejs", "install_brimvale", "uninstall_brimvale",
    "update_brimvale", "check_brimvale_update", "init_brimvale_config", "open_install_terminal", "run_doctor",
    "test_channel", "test_ai_connection", "start_channel_login", "desktop_check_for_update",
    "desktop_download_update", "desktop_install_update", "desktop_clear_pending_update",
    "desktop_clear_downloaded_update",
    // terminal
    "terminal_create", "terminal_write", "terminal_resize", "terminal_destroy",
};

// The comparison is exact and case-sensitive, so "Get_Config" is unknown; a linear search is
// enough for a list this short.
bool is_known(std::string_view name) {
  return std::find(std::begin(kKnownNames), std::end(kKnownNames), name) != std::end(kKnownNames);
}

}  // namespace

// The span views the static array, so it stays valid for the whole process.
std::span<const std::string_view> known_command_names() { return kKnownNames; }

// Walks the table's own names and keeps those not in the list. For example, a table of
// "get_config" and "foo" gives {"foo"}, and an empty table gives an empty result.
std::vector<std::string_view> unknown_command_names(const CommandTable& table) {
  std::vector<std::string_view> unknown;
  for (const auto name : table.names()) {
    if (!is_known(name)) unknown.push_back(name);
  }
  return unknown;
}

// Looks up each known name in the table and keeps those whose lookup returns null. When this and
// unknown_command_names are both empty, the table's names and the list are the same set.
std::vector<std::string_view> missing_command_names(const CommandTable& table) {
  std::vector<std::string_view> missing;
  for (const auto name : kKnownNames) {
    if (table.find(name) == nullptr) missing.push_back(name);
  }
  return missing;
}

}  // namespace brimvale::app
