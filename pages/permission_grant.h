// The permission grant of the window "main" and the rule that admits a
// page's call. Plugin commands ("plugin:" + plugin + "|" + command) are
// admitted only when the grant names them for the calling window and origin;
// the client's own commands carry no grant. Origins are narrowed to what the
// client itself serves: its own scheme (brimvale://localhost) and the
// current gateway's origin, http://127.0.0.1:{port} or http://localhost:{port}
// with the port the supervisor reports. Any other page gets
// "Command {} not allowed by ACL", for own commands too. The page's URL must
// be the web view's committed URI, never a value taken from the message.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brimvale::pages {

inline constexpr std::string_view kAppScheme = "brimvale";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kPluginPrefix = "plugin:";

enum class GrantContext { kLocal, kRemote };

struct GrantEntry {
  GrantContext context = GrantContext::kLocal;
  std::string remote_pattern;                 // "http://localhost:*"; empty when local
  std::vector<std::string> window_patterns;   // {"main"}
  std::vector<std::string> webview_patterns;  // none
};

// Full command name -> its entries; keys in byte order. The denied table,
// command scopes and global scopes of this grant are empty, so they are not
// carried.
struct PermissionGrant {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
};

// main-window-grant: the 114 plugin commands, each with a local entry and the
// remote entries "http://localhost:*" and "http://127.0.0.1:*" for the
// window "main" (the event plugin's emit, emit_to and listen twice over).
const PermissionGrant& main_window_grant();

// Who calls: the calling window's and web view's labels and the web view's
// committed URI.
struct CallSite {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
};

// Registered plugins and the commands each one knows.
using PluginRegistry = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// Where an admitted call goes.
struct RoutedCall {
  bool own_command = false;  // true: to dispatch_command with the full name
  std::string plugin;        // for a plugin command
  std::string command;       // the part after "|"
};

enum class PageOrigin { kLocal, kGateway, kForeign };

// Classifies `page_url`: the client's own scheme, the current gateway
// (http, host 127.0.0.1 or localhost, port `gateway_port`; none when no
// gateway port is known), or anything else.
PageOrigin classify_page_origin(std::string_view page_url, std::optional<std::uint16_t> gateway_port);

// Decides a page's call in the shell's order: own commands go on when the
// origin is local or the gateway's; a plugin command must be in the grant
// with an entry matching window and origin ("Command {} not allowed by ACL"
// with the full name), its plugin registered ("plugin {} not found") and the
// command known to it ("Command {} not found" with the part after "|").
Result<RoutedCall> route_page_call(const PermissionGrant& grant, std::string_view name,
                                   const CallSite& site, const PluginRegistry& registered,
                                   std::optional<std::uint16_t> gateway_port);

}  // namespace brimvale::pages
