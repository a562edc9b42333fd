/*
 * Builds the compiled-in configuration from the header's constants and checks it when the context
 * is assembled. content_security_policy and updater_settings feed app_config; build_app_context
 * then validates that configuration's version, updater endpoints and icon size. It bundles the
 * result with the asset table, a copy of the icon bytes, a package record and the static
 * permission grant.
 */
#include "pages/app_config.h"

#include <fmt/format.h>


namespace brimvale::pages {
namespace {

// Our own minisign public key (key id E5EF6442EB3B6062), the two-line key
// file in Base64. The secret key never enters the repository.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTVFRjY0NDJFQjNCNjA2MgpSV1JpWUR2clFtVHY1"
    "YUdybStrTVpUejNNTllNY0FXMytIdUNyS1UySzZ4OFl4d2NvZnlZMEVJdAo=";

constexpr std::string_view kUpdateManifestPath = "/update/latest-windows.json";
constexpr std::size_t kIconSide = 32;

}  // namespace

std::string content_security_policy() {
  // The three hosts fill the three {} of connect-src in order: fallback API host, primary API
  // host, web site. The other directives are fixed text; asset serving later appends per-page
  // nonces and digests to script-src and style-src.
  return fmt::format(
      "default-src 'self'; "
      "script-src 'self' 'unsafe-inline'; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' asset: http://asset.localhost data: https:; "
      "connect-src 'self' ipc: http://ipc.localhost http://localhost:* ws://localhost:* "
      "http://127.0.0.1:* ws://127.0.0.1:* https://{} https://{} https://{}",
      kModelApiFallbackHost, kModelApiHost, kWebSiteHost);
}

nlohmann::json updater_settings() {
  return nlohmann::json{
      {"endpoints", nlohmann::json::array({fmt::format("https://{}{}", kWebSiteHost, kUpdateManifestPath)})},
      {"pubkey", std::string(kUpdaterPublicKey)},
      {"windows", nlohmann::json{{"installMode", "passive"}}},
  };
}

AppConfig app_config() {
  AppConfig config;
  config.product_name = std::string(kAppDisplayName);
  config.version = std::string(kAppVersion);
  config.identifier = std::string(kAppIdentifier);
  config.frontend_dir = "./gateway-bundle/dist/control-ui";
  // Only the title is set, so the single window keeps every other WindowConfig default and opens
  // /splash.html at 1200 by 800.
  WindowConfig main_window;
  main_window.title = std::string(kAppDisplayName);
  config.windows.push_back(std::move(main_window));
  config.csp = content_security_policy();
  config.global_bridge = true;
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.plugins["updater"] = updater_settings();
  return config;
}

Result<AppContext> build_app_context(EmbeddedAssetTable assets) {
  AppConfig config = app_config();

  // The version constant is parsed at start-up; a malformed kAppVersion fails the context with the
  // parser's message after "package version: ".
  auto version = parse_semantic_version(config.version);
  if (!version.ok()) return make_error("package version: " + version.error());

  for (const auto& endpoint : config.plugins["updater"]["endpoints"]) {
    if (!endpoint.is_string() || endpoint.get<std::string>().rfind("https://", 0) != 0) {
      return make_error("updater endpoints must use https");
    }
  }

  // The icon must be 32 by 32 pixels at four bytes each, 4,096 bytes; any other size fails with
  // both counts in the message.
  if (generated::kDefaultWindowIconRgbaSize != kIconSide * kIconSide * 4) {
    return make_error(fmt::format("default window icon has {} bytes, expected {}",
                                  generated::kDefaultWindowIconRgbaSize, kIconSide * kIconSide * 4));
  }
  WindowIcon icon{kIconSide, kIconSide,
                  std::vector<std::uint8_t>(generated::kDefaultWindowIconRgba,
                                            generated::kDefaultWindowIconRgba +
                                                generated::kDefaultWindowIconRgbaSize)};

  PackageRecord package{
      .name = config.product_name,
      .version = std::move(version).value(),
      .authors = "Brimvale Team",
      .description = "Brimvale AI 助手桌面客户端",
      .package_name = "brimvale-desktop",
  };
  // The permission pointer refers to a function-local static, so it stays valid for the rest of
  // the program.
  return AppContext{std::move(config), assets, std::move(icon), std::move(package), &main_window_grant()};
}

}  // namespace brimvale::pages
