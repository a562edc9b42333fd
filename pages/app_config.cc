#include "pages/app_config.h"

#include <fmt/format.h>

#include <charconv>

namespace brimvale::pages {
namespace {

// Our own minisign public key (key id E5EF6442EB3B6062), the two-line key
// file in Base64. The secret key never enters the repository.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTVFRjY0NDJFQjNCNjA2MgpSV1JpWUR2clFtVHY1"
    "YUdybStrTVpUejNNTllNY0FXMytIdUNyS1UySzZ4OFl4d2NvZnlZMEVJdAo=";

constexpr std::string_view kUpdateManifestPath = "/update/latest-windows.json";
constexpr std::size_t kIconSide = 32;

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      (text.size() > 1 && text.front() == '0')) {
    return make_error(fmt::format("invalid {} number in version: \"{}\"", what, text));
  }
  return value;
}

}  // namespace

std::string content_security_policy() {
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

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
    if (version.build.empty()) return make_error("empty build metadata in version");
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    if (version.pre_release.empty()) return make_error("empty pre-release in version");
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) {
    return make_error(fmt::format("version \"{}\" is not MAJOR.MINOR.PATCH", text));
  }
  auto major = parse_number(text.substr(0, first), "major");
  auto minor = parse_number(text.substr(first + 1, second - first - 1), "minor");
  auto patch = parse_number(text.substr(second + 1), "patch");
  for (const auto* part : {&major, &minor, &patch}) {
    if (!part->ok()) return make_error(part->error());
  }
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Result<AppContext> build_app_context(EmbeddedAssetTable assets) {
  AppConfig config = app_config();

  auto version = parse_semantic_version(config.version);
  if (!version.ok()) return make_error("package version: " + version.error());

  for (const auto& endpoint : config.plugins["updater"]["endpoints"]) {
    if (!endpoint.is_string() || endpoint.get<std::string>().rfind("https://", 0) != 0) {
      return make_error("updater endpoints must use https");
    }
  }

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
  return AppContext{std::move(config), assets, std::move(icon), std::move(package), &main_window_grant()};
}

}  // namespace brimvale::pages
