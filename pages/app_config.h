// The application configuration compiled into the client: identity, the
// window "main", the content security policy of the embedded pages, the
// updater's settings, the package record and the default window icon.
// Nothing of it is read from a file or the environment at run time.
// build_app_context assembles it once at start-up, with the embedded asset
// table and the permission grant, into one read-only AppContext that any
// thread may read without a lock.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/asset_table.h"
#include "pages/permission_grant.h"
#include "support/result.h"
#include "support/semantic_version.h"

namespace brimvale::pages {

// "Brimvale桌面版": window title, tray tooltip, notification title.
inline constexpr std::string_view kAppDisplayName = "Brimvale桌面版";
inline constexpr std::string_view kAppVersion = "0.3.2";
inline constexpr std::string_view kAppIdentifier = "com.brimvale.desktop";
// The updater's working folder in the user's cache folder: the packages it
// downloads, and the log of a client its installer starts again.
inline constexpr std::string_view kUpdaterFolderName = "brimvale-desktop-updater";
// The splash page's background (splash.html, its gradient's outer colour):
// the window and its web view show it until the first page paints, so no
// light frame comes before the dark splash.
inline constexpr std::string_view kSplashBackground = "#0a0a0f";

// The names under which the pages find the shell's bridge: the global API
// object (with event.listen and core.invoke) and the internal IPC object.
inline constexpr std::string_view kBridgeGlobalName = "__BRIMVALE__";
inline constexpr std::string_view kBridgeInternalsName = "__BRIMVALE_INTERNALS__";

// The maker's hosts: the hosted model service's fallback and primary API
// hosts, and the web site that also serves the update manifest.
inline constexpr std::string_view kModelApiFallbackHost = "api-fallback.brimvale.example";
inline constexpr std::string_view kModelApiHost = "api.brimvale.example";
inline constexpr std::string_view kWebSiteHost = "www.brimvale.example";

// Settings of the window "main"; every other window setting is the shell's
// default.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "/splash.html";  // a key of the embedded asset table
  std::string title;
  double width = 1200;
  double height = 800;
  double min_width = 900;
  double min_height = 600;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool center = true;
  bool devtools = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool use_https_scheme = false;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dir;
  std::vector<WindowConfig> windows;
  std::string csp;
  bool global_bridge = true;
  std::vector<std::string> bundle_icons;
  // Plugin name -> settings; the only entry is "updater".
  std::map<std::string, nlohmann::json> plugins;
};

using brimvale::SemanticVersion;
using brimvale::parse_semantic_version;

struct PackageRecord {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// 32 by 32 RGBA, rows top to bottom: 4,096 bytes.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  EmbeddedAssetTable assets;
  WindowIcon default_window_icon;
  PackageRecord package;
  const PermissionGrant* permissions = nullptr;  // main_window_grant()
};

// The content security policy of the embedded pages, before the per-page
// nonces and digests are added (asset_serving.h).
std::string content_security_policy();

// The "updater" plugin settings: endpoints, pubkey, windows.installMode.
nlohmann::json updater_settings();

// The whole configuration.
AppConfig app_config();

// Assembles the context from the constants, the table and the icon. Fails
// (as a value) only when a constant is malformed: a version that does not
// parse, an icon of the wrong size, an updater endpoint that is not https.
Result<AppContext> build_app_context(EmbeddedAssetTable assets = EmbeddedAssetTable::embedded());

}  // namespace brimvale::pages
