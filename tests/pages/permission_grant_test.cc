// The grant of the window "main" and the decision on a page's call:
// command x window x origin, with the exact error texts.
#include <gtest/gtest.h>

#include <map>

#include "pages/permission_grant.h"

namespace brimvale::pages {
namespace {

// The trusted gateway port; rows use it, or other ports, to show that only this port is matched.
constexpr std::uint16_t kGatewayPort = 28789;

// Every granted plugin is registered; "fs" is registered but granted nothing,
// and "process" lacks one command so that "Command {} not found" shows.
PluginRegistry registered_plugins() {
  // Mirrors the grant so that every granted command is registered, then changes fs, process and
  // updater so that each registry error can be reached.
  PluginRegistry registry;
  for (const auto& [name, entries] : main_window_grant().allowed) {
    // Drops the prefix and splits at '|': for example "plugin:event|listen" adds "listen" to
    // registry["event"].
    const std::string_view qualified = std::string_view(name).substr(kPluginPrefix.size());
    const auto bar = qualified.find('|');
    registry[std::string(qualified.substr(0, bar))].insert(std::string(qualified.substr(bar + 1)));
  }
  // fs is registered but granted nothing, so its calls show that the ACL refusal comes before any
  // registry check.
  registry["fs"] = {"read_text_file", "write_text_file"};
  registry["process"].erase("exit");
  // updater stays granted but is unregistered, which gives "plugin updater not found".
  registry.erase("updater");
  return registry;
}

TEST(PermissionGrant, HoldsTheResolvedCommandsWithTheirEntries) {
  const auto& allowed = main_window_grant().allowed;
  // 114 is the sum of the per-plugin counts in expected below.
  EXPECT_EQ(allowed.size(), 114u);
  std::map<std::string, int> per_plugin;
  for (const auto& [name, entries] : allowed) {
    ASSERT_EQ(name.rfind("plugin:", 0), 0u) << name;
    // 7 is the length of "plugin:"; the plugin name is what lies between it and the '|'.
    ++per_plugin[name.substr(7, name.find('|') - 7)];
    // These three event commands are granted twice, so each holds two sets of three entries; every
    // other command holds one set.
    const bool doubled = name == "plugin:event|emit" || name == "plugin:event|emit_to" ||
                         name == "plugin:event|listen";
    ASSERT_EQ(entries.size(), doubled ? 6u : 3u) << name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Every entry is bound to the window "main" and to no webview pattern.
      EXPECT_EQ(entries[i].window_patterns, std::vector<std::string>{"main"});
      EXPECT_TRUE(entries[i].webview_patterns.empty());
    }
    EXPECT_EQ(entries[0].context, GrantContext::kLocal);
    EXPECT_EQ(entries[1].remote_pattern, "http://localhost:*");
    EXPECT_EQ(entries[2].remote_pattern, "http://127.0.0.1:*");
  }
  const std::map<std::string, int> expected{
      {"app", 7},  {"autostart", 3}, {"event", 4},     {"image", 5},   {"menu", 22},
      {"notification", 16}, {"path", 8}, {"process", 2}, {"resources", 1}, {"shell", 1},
      {"tray", 11}, {"updater", 4},  {"webview", 4},   {"window", 26}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(PermissionGrant, DecidesEachCallByCommandWindowAndOrigin) {
  struct Row {
    std::string_view name;
    std::string_view window;
    std::string_view page_url;
    std::string_view error;  // empty: admitted
  };
  const std::string gateway = "http://127.0.0.1:28789";
  const Row rows[] = {
      // The splash page (local) and the gateway's pages on both loopback names.
      {"plugin:event|listen", "main", "brimvale://localhost/splash.html", ""},
      {"plugin:window|title", "main", "brimvale://localhost/splash.html", ""},
      {"plugin:process|restart", "main", "http://127.0.0.1:28789/#token=abc", ""},
      {"plugin:process|restart", "main", "http://127.0.0.1:28789/system-settings?x=1#f", ""},
      {"plugin:process|restart", "main", "http://localhost:28789/chat", ""},
      {"plugin:process|restart", "main", "http://LOCALHOST:28789/", ""},
      {"plugin:shell|open", "main", "http://127.0.0.1:28789/", ""},
      // Commands outside the grant, whatever the origin.
      {"plugin:window|set_title", "main", "brimvale://localhost/splash.html",
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:fs|read_text_file", "main", "brimvale://localhost/splash.html",
       "Command plugin:fs|read_text_file not allowed by ACL"},
      {"plugin:fs|read_text_file", "main", "http://127.0.0.1:28789/",
       "Command plugin:fs|read_text_file not allowed by ACL"},
      {"plugin:nosuch|thing", "main", "brimvale://localhost/splash.html",
       "Command plugin:nosuch|thing not allowed by ACL"},  // refused before any plugin look-up
      {"plugin:event", "main", "brimvale://localhost/", "Command plugin:event not allowed by ACL"},
      // Origins that are not ours.
      {"plugin:process|restart", "main", "https://127.0.0.1:28789/",
       "Command plugin:process|restart not allowed by ACL"},
      {"plugin:process|restart", "main", "http://127.0.0.1.evil:28789/",
       "Command plugin:process|restart not allowed by ACL"},
      {"plugin:process|restart", "main", "http://192.168.1.20:28789/",
       "Command plugin:process|restart not allowed by ACL"},
      {"plugin:process|restart", "main", "http://127.0.0.1:8080/",
       "Command plugin:process|restart not allowed by ACL"},  // another local server
      {"plugin:process|restart", "main", "http://127.0.0.1/",
       "Command plugin:process|restart not allowed by ACL"},
      {"plugin:process|restart", "main", "brimvale://evil/",
       "Command plugin:process|restart not allowed by ACL"},
      {"plugin:process|restart", "main", "about:blank",
       "Command plugin:process|restart not allowed by ACL"},
      {"plugin:event|listen", "main", "", "Command plugin:event|listen not allowed by ACL"},
      // Another window.
      {"plugin:event|listen", "other", "brimvale://localhost/splash.html",
       "Command plugin:event|listen not allowed by ACL"},
      {"plugin:event|listen", "main2", "http://127.0.0.1:28789/",
       "Command plugin:event|listen not allowed by ACL"},
      // Granted, then the plugin registry decides.
      {"plugin:updater|check", "main", "brimvale://localhost/", "plugin updater not found"},
      {"plugin:process|exit", "main", "brimvale://localhost/", "Command exit not found"},
      // Own commands: no grant, but only from our own pages.
      {"get_config", "main", "brimvale://localhost/splash.html", ""},
      {"get_config", "main", "http://localhost:28789/config", ""},
      {"no_such_command", "main", "http://127.0.0.1:28789/", ""},  // dispatch answers it
      {"get_config", "main", "http://127.0.0.1.evil:28789/", "Command get_config not allowed by ACL"},
      {"save_config", "main", "https://localhost:28789/", "Command save_config not allowed by ACL"},
      {"save_config", "main", "http://127.0.0.1:9999/", "Command save_config not allowed by ACL"},
  };
  const PluginRegistry registry = registered_plugins();
  for (const Row& row : rows) {
    // The window label is used as both the window and the webview of the call site. Matching is
    // exact, so "main2" is refused; a name without '|' and an empty page URL are refused too.
    const CallSite site{std::string(row.window), std::string(row.window), std::string(row.page_url)};
    const auto routed = route_page_call(main_window_grant(), row.name, site, registry, kGatewayPort);
    const std::string what = std::string(row.name) + " from " + std::string(row.window) + " at " +
                             std::string(row.page_url);
    if (row.error.empty()) {
      ASSERT_TRUE(routed.ok()) << what << ": " << routed.error();
      // An admitted call is an own command exactly when its name does not start with "plugin:".
      // This includes no_such_command, which routing admits and dispatch answers later.
      EXPECT_EQ(routed->own_command, row.name.find("plugin:") != 0) << what;
    } else {
      // Any refusal by the grant, window or origin gives the one ACL text; only registry failures
      // are worded differently.
      EXPECT_EQ(routed.error(), row.error) << what;
    }
  }
}

TEST(PermissionGrant, AdmittedCallsNameTheirPluginAndCommand) {
  const CallSite splash{"main", "main", "brimvale://localhost/splash.html"};
  const auto routed = route_page_call(main_window_grant(), "plugin:event|listen", splash,
                                      registered_plugins(), kGatewayPort);
  ASSERT_TRUE(routed.ok());
  // Once admitted, the name is split at '|' into plugin and command.
  EXPECT_FALSE(routed->own_command);
  EXPECT_EQ(routed->plugin, "event");
  EXPECT_EQ(routed->command, "listen");
}

TEST(PermissionGrant, WithoutAKnownGatewayPortOnlyOwnPagesMayCall) {
  const PluginRegistry registry = registered_plugins();
  const CallSite gateway_page{"main", "main", "http://127.0.0.1:28789/"};
  const CallSite splash{"main", "main", "brimvale://localhost/splash.html"};
  // With no gateway port known (std::nullopt), gateway pages lose both plugin commands and own
  // commands.
  EXPECT_EQ(route_page_call(main_window_grant(), "plugin:process|restart", gateway_page, registry,
                            std::nullopt)
                .error(),
            "Command plugin:process|restart not allowed by ACL");
  EXPECT_EQ(route_page_call(main_window_grant(), "get_config", gateway_page, registry, std::nullopt)
                .error(),
            "Command get_config not allowed by ACL");
  // Local pages do not depend on the gateway port.
  EXPECT_TRUE(route_page_call(main_window_grant(), "plugin:event|listen", splash, registry, std::nullopt).ok());
  EXPECT_EQ(classify_page_origin("http://localhost:80/", 80), PageOrigin::kGateway);
  EXPECT_EQ(classify_page_origin("http://localhost/", 80), PageOrigin::kGateway);
  EXPECT_EQ(classify_page_origin("brimvale://localhost:1/", 80), PageOrigin::kForeign);
}

}  // namespace
}  // namespace brimvale::pages
