/*
 * Decides which page may call which command. main_window_grant expands a fixed command list into a
 * map from "plugin:name|command" to grant entries, and classify_page_origin sorts a page URL into
 * local, gateway or foreign. route_page_call combines both: own commands need a non-foreign
 * origin. Plugin commands need a grant entry matching the call's window or webview label and its
 * origin, and then a registered plugin that has the command. The gateway port is passed on each
 * call, so remote entries follow the port in use.
 */
#include "pages/permission_grant.h"

#include <fmt/format.h>

#include "support/url.h"

#include <array>

namespace brimvale::pages {
namespace {

struct PluginCommands {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The resolved sets: the core plugins' defaults and the defaults of the
// plugins autostart, notification, process, shell (open only) and updater.
const std::vector<PluginCommands>& granted_commands() {
  // Each plugin and command pair here becomes one grant key in main_window_grant; adding a command
  // to a list grants it on the main window to local pages and to the gateway.
  static const std::vector<PluginCommands> kGranted{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "shell_version", "version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
        "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title"}},
  };
  return kGranted;
}

// The same three entries back every granted command: the client's own pages, and http pages from
// localhost or from 127.0.0.1. All three are limited to the window labelled "main", with no
// webview patterns.
std::vector<GrantEntry> three_entries() {
  const std::vector<std::string> main_window{"main"};
  return {
      GrantEntry{GrantContext::kLocal, "", main_window, {}},
      GrantEntry{GrantContext::kRemote, "http://localhost:*", main_window, {}},
      GrantEntry{GrantContext::kRemote, "http://127.0.0.1:*", main_window, {}},
  };
}

// A remote pattern: scheme "://" host ":" port, the port a number or "*".
struct RemotePattern {
  std::string_view scheme;
  std::string_view host;
  std::string_view port;
};

std::optional<RemotePattern> parse_pattern(std::string_view pattern) {
  const std::size_t separator = pattern.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view authority = pattern.substr(separator + 3);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return RemotePattern{pattern.substr(0, separator), authority.substr(0, colon), authority.substr(colon + 1)};
}

// Globs with "*" (any run) and "?" (one byte), as window labels are matched.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // An empty pattern matches only empty text.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // '*' tries every split, from taking nothing to taking the whole rest; "ma*" matches "main"
    // when '*' takes "in".
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() != '?' && pattern.front() != text.front()) return false;
  return glob_matches(pattern.substr(1), text.substr(1));
}

// A remote pattern names scheme and host; its port wildcard is narrowed to
// the current gateway port.
bool remote_pattern_matches(std::string_view pattern, const url::Url& page,
                            std::optional<std::uint16_t> gateway_port) {
  const auto wanted = parse_pattern(pattern);
  if (!wanted || page.scheme != wanted->scheme || page.host != wanted->host) return false;
  // effective_port supplies the scheme's default when the URL names no port; without any port the
  // page cannot match.
  const auto port = page.effective_port();
  if (!port) return false;
  if (wanted->port == "*") return gateway_port && *port == *gateway_port;
  return wanted->port == std::to_string(*port);
}

bool entry_matches(const GrantEntry& entry, const CallSite& site, PageOrigin origin,
                   const std::optional<url::Url>& page, std::optional<std::uint16_t> gateway_port) {
  bool label_matches = false;
  // Either a window pattern or a webview pattern may admit the call; |= cannot turn an earlier
  // match back off.
  for (const auto& pattern : entry.window_patterns) label_matches |= glob_matches(pattern, site.window_label);
  for (const auto& pattern : entry.webview_patterns) label_matches |= glob_matches(pattern, site.webview_label);
  if (!label_matches) return false;
  // A local entry checks only the origin. A remote entry needs a non-local origin, a parseable
  // page URL and a pattern match.
  if (entry.context == GrantContext::kLocal) return origin == PageOrigin::kLocal;
  return origin != PageOrigin::kLocal && page && remote_pattern_matches(entry.remote_pattern, *page, gateway_port);
}

std::string not_allowed(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

}  // namespace

const PermissionGrant& main_window_grant() {
  static const PermissionGrant kGrant = [] {
    PermissionGrant grant;
    for (const auto& [plugin, commands] : granted_commands()) {
      for (std::string_view command : commands) {
        // The key is the full name that route_page_call looks up, such as "plugin:shell|open";
        // operator[] creates the list, which three_entries then fills.
        auto& entries = grant.allowed[fmt::format("plugin:{}|{}", plugin, command)];
        entries = three_entries();
        // The grant names these event permissions once more besides the core
        // defaults; the repeated entries change no decision.
        if (plugin == "event" && command != "unlisten") {
          // Event commands other than unlisten therefore hold six entries instead of three.
          const auto again = three_entries();
          entries.insert(entries.end(), again.begin(), again.end());
        }
      }
    }
    return grant;
  }();
  return kGrant;
}

PageOrigin classify_page_origin(std::string_view page_url, std::optional<std::uint16_t> gateway_port) {
  const auto page = url::parse(page_url);
  // A URL that fails to parse or has no host is foreign.
  if (!page || !page->host) return PageOrigin::kForeign;
  // Local requires the app scheme and the app host with no explicit port; the same host with any
  // port is foreign.
  if (page->scheme == kAppScheme && *page->host == kAppHost && !page->port) return PageOrigin::kLocal;
  const bool loopback_name = *page->host == "127.0.0.1" || *page->host == "localhost";
  const auto port = page->effective_port();
  if (page->scheme == "http" && loopback_name && port && gateway_port && *port == *gateway_port) {
    return PageOrigin::kGateway;
  }
  return PageOrigin::kForeign;
}

Result<RoutedCall> route_page_call(const PermissionGrant& grant, std::string_view name,
                                   const CallSite& site, const PluginRegistry& registered,
                                   std::optional<std::uint16_t> gateway_port) {
  const PageOrigin origin = classify_page_origin(site.page_url, gateway_port);

  // Own commands carry no grant, but only the client's own pages and the
  // current gateway may call them.
  if (name.substr(0, kPluginPrefix.size()) != kPluginPrefix) {
    // Names without the plugin prefix are the client's own commands. Any local or gateway page may
    // call them, and they route with an empty plugin and the full name.
    if (origin == PageOrigin::kForeign) return make_error(not_allowed(name));
    return RoutedCall{true, "", std::string(name)};
  }

  // A plugin command: the grant first, before the plugin is looked for.
  const std::string_view qualified = name.substr(kPluginPrefix.size());
  const std::size_t bar = qualified.find('|');
  const std::string_view plugin = qualified.substr(0, bar);
  // The plugin is the text before the first '|' after the prefix, and the command is the rest.
  // With no '|' the command is empty and fails the registry check below.
  const std::string_view command = bar == std::string_view::npos ? std::string_view() : qualified.substr(bar + 1);

  const auto granted = grant.allowed.find(name);
  // The grant is checked before the registry, so a page without permission gets the same "not
  // allowed" error whether or not the plugin exists.
  if (granted == grant.allowed.end()) return make_error(not_allowed(name));
  const auto page = url::parse(site.page_url);
  bool admitted = false;
  for (const GrantEntry& entry : granted->second) {
    // || skips the remaining entries once one entry admits the call.
    admitted = admitted || entry_matches(entry, site, origin, page, gateway_port);
  }
  if (!admitted) return make_error(not_allowed(name));

  const auto plugin_commands = registered.find(plugin);
  if (plugin_commands == registered.end()) return make_error(fmt::format("plugin {} not found", plugin));
  // A granted command still fails here when its plugin is not registered or does not have the
  // command.
  if (!plugin_commands->second.contains(command)) return make_error(fmt::format("Command {} not found", command));
  return RoutedCall{false, std::string(plugin), std::string(command)};
}

}  // namespace brimvale::pages
