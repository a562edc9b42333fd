/*
 * Reads each BRIMVALE_TEST_ variable through the look-up and checks it with its own parser. It
 * returns the first failure, with an error that names the variable, and an unset variable leaves
 * its part empty. apply_test_settings then copies only the parts that were set into the set-up
 * options, so defaults stay otherwise, and installs the splash probe as the after-set-up hook.
 */
#include "test_settings.h"

#include <fmt/format.h>

#include <charconv>
#include <string_view>
#include <system_error>

#include "pages/app_config.h"
#include "splash_probe.h"
#include "shell/updater/minisign.h"

namespace brimvale::test_client {
namespace {

// A whole decimal number within [low, high]: no sign, no blank, no suffix.
std::optional<int> number_in_range(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars refuses a leading blank or + and reports overflow, and the end check refuses a
  // suffix such as 8x; a - parses but then fails the range, since every caller's low is at least
  // 1.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

Result<gateway::Timing> gateway_timing(std::string_view text) {
  const auto fail = [text] {
    return make_error(fmt::format(
        "测试设置无效: BRIMVALE_TEST_GATEWAY_PORTS 须为 LOW:COUNT（1 ≤ COUNT ≤ {}，LOW ≥ 1，LOW+COUNT-1 ≤ 65535）: \"{}\"",
        kMaxGatewayPorts, text));
  };
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return fail();
  const auto low = number_in_range(text.substr(0, colon), 1, 65535);
  const auto count = number_in_range(text.substr(colon + 1), 1, kMaxGatewayPorts);
  // Both parts are at most 65535, so the sum cannot overflow int: 65446:90 ends at 65535 and
  // passes, while 65447:90 would end at 65536 and fails.
  if (!low || !count || *low + *count - 1 > 65535) return fail();
  return gateway::Timing::for_testing(static_cast<std::uint16_t>(*low), static_cast<std::uint16_t>(*count));
}

Result<gateway::HealthLoopTiming> health_timing(std::string_view text) {
  const auto interval = number_in_range(text, kMinHealthIntervalMs, kMaxHealthIntervalMs);
  if (!interval) {
    return make_error(fmt::format("测试设置无效: BRIMVALE_TEST_HEALTH_INTERVAL_MS 须为 {} 到 {} 之间的毫秒数: \"{}\"",
                                  kMinHealthIntervalMs, kMaxHealthIntervalMs, text));
  }
  gateway::HealthLoopTiming timing;
  timing.check_interval = gateway::Millis(*interval);
  return timing;
}

// The application's updater settings with the local feed in place of its
// endpoints and the feed's key in place of its own.
Result<nlohmann::json> update_feed(const char* endpoint, const char* pubkey) {
  // Reached when either variable is set, so a lone endpoint or key fails here.
  if (!endpoint || !pubkey) {
    return make_error("测试设置无效: BRIMVALE_TEST_UPDATE_ENDPOINT 与 BRIMVALE_TEST_UPDATE_PUBKEY 须同时设置");
  }
  // rfind from position 0 is a prefix test.
  if (std::string_view(endpoint).rfind("https://", 0) != 0) {
    return make_error(fmt::format("测试设置无效: BRIMVALE_TEST_UPDATE_ENDPOINT 须为 https 地址: \"{}\"", endpoint));
  }
  // The key is parsed only to check it; the text as given is what is stored.
  if (auto key = updater::parse_public_key(pubkey); !key) {
    return make_error(fmt::format("测试设置无效: BRIMVALE_TEST_UPDATE_PUBKEY 不是公钥: {}", key.error()));
  }
  nlohmann::json settings = pages::updater_settings();
  settings["endpoints"] = nlohmann::json::array({endpoint});
  settings["pubkey"] = pubkey;
  return settings;
}

Result<std::filesystem::path> certificate_authority(const char* file) {
  const std::filesystem::path path(file);
  std::error_code ec;
  // The error_code overload does not throw, and a missing path and a directory both give false; an
  // empty value is not absolute.
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) {
    return make_error(fmt::format("测试设置无效: BRIMVALE_TEST_UPDATE_CA_FILE 须为已有文件的绝对路径: \"{}\"", file));
  }
  return path;
}

}  // namespace

// Variables are checked in this order, so when several are bad the error names the first one here.
Result<TestSettings> read_test_settings(const LookUp& look_up) {
  TestSettings settings;
  if (const char* ports = look_up("BRIMVALE_TEST_GATEWAY_PORTS")) {
    auto timing = gateway_timing(ports);
    if (!timing) return make_error(timing.error());
    settings.gateway_timing = *timing;
  }
  if (const char* interval = look_up("BRIMVALE_TEST_HEALTH_INTERVAL_MS")) {
    auto timing = health_timing(interval);
    if (!timing) return make_error(timing.error());
    settings.health_timing = *timing;
  }
  const char* endpoint = look_up("BRIMVALE_TEST_UPDATE_ENDPOINT");
  const char* pubkey = look_up("BRIMVALE_TEST_UPDATE_PUBKEY");
  if (endpoint || pubkey) {
    auto feed = update_feed(endpoint, pubkey);
    if (!feed) return make_error(feed.error());
    settings.updater_settings = std::move(*feed);
  }
  if (const char* file = look_up("BRIMVALE_TEST_UPDATE_CA_FILE")) {
    auto authority = certificate_authority(file);
    if (!authority) return make_error(authority.error());
    settings.certificate_authority_file = *authority;
  }
  if (const char* probe = look_up("BRIMVALE_TEST_SPLASH_PROBE")) {
    if (std::string_view(probe) != "1") {
      return make_error(fmt::format("测试设置无效: BRIMVALE_TEST_SPLASH_PROBE 须为 1: \"{}\"", probe));
    }
    settings.splash_probe = true;
  }
  if (const char* item = look_up("BRIMVALE_TEST_SIGNAL_ITEM")) {
    if (std::string_view(item) != "quit" && std::string_view(item) != "stop") {
      return make_error(fmt::format("测试设置无效: BRIMVALE_TEST_SIGNAL_ITEM 须为 quit 或 stop: \"{}\"", item));
    }
    settings.signal_item = item;
  }
  return settings;
}

void apply_test_settings(const TestSettings& settings, app::SetupOptions& options) {
  if (settings.gateway_timing) options.gateway_timing = *settings.gateway_timing;
  if (settings.health_timing) options.health_timing = *settings.health_timing;
  if (settings.updater_settings) options.updater_settings = *settings.updater_settings;
  if (settings.certificate_authority_file) options.updater.certificate_authority_file = settings.certificate_authority_file;
  // Left untouched when the probe is off, so any hook already in the options stays.
  if (settings.splash_probe) options.after_setup = watch_splash_page;
}

}  // namespace brimvale::test_client
