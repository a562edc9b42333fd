// The settings only the client's test build (brimvale-desktop-test) reads, so
// that end-to-end tests and the start-up benchmark never meet real gateways
// on the real ports and need not wait the real health interval:
//
//   BRIMVALE_TEST_GATEWAY_PORTS       "LOW:COUNT": gateway ports LOW to
//                                     LOW+COUNT-1 (the default at the top),
//                                     with every supervisor period shortened
//   BRIMVALE_TEST_HEALTH_INTERVAL_MS  the health loop's check interval in ms
//   BRIMVALE_TEST_UPDATE_ENDPOINT     an https URL of a local update feed,
//   BRIMVALE_TEST_UPDATE_PUBKEY       with the public key (Base64 of the key
//                                     file) its packages are signed with;
//                                     the two come together
//   BRIMVALE_TEST_UPDATE_CA_FILE      a PEM file of the certificate authority
//                                     trusted in place of the system's
//   BRIMVALE_TEST_SPLASH_PROBE        "1": logs what the splash page shows
//                                     (splash_probe.h)
//   BRIMVALE_TEST_SIGNAL_ITEM         the tray item SIGUSR2 clicks: "quit"
//                                     (the default) or "stop"
//
// Each value is checked. A bad one is an error, and the test build refuses
// to start: falling back would put a test on the real ports or the real
// update feed, and an interval of 0 would leave the health loop without a
// pause.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gateway/gateway_manager.h"
#include "gateway/health_loop.h"
#include "main/setup.h"
#include "support/result.h"

namespace brimvale::test_client {

inline constexpr int kMaxGatewayPorts = 90;  // the width of the real range
inline constexpr int kMinHealthIntervalMs = 10;
inline constexpr int kMaxHealthIntervalMs = 600000;

struct TestSettings {
  std::optional<gateway::Timing> gateway_timing;
  std::optional<gateway::HealthLoopTiming> health_timing;
  // The application's updater settings with the feed's endpoint and key.
  std::optional<nlohmann::json> updater_settings;
  std::optional<std::filesystem::path> certificate_authority_file;
  bool splash_probe = false;
  std::string signal_item = "quit";
};

// Reads the variables through `look_up` (getenv by default); an unset
// variable leaves its part empty.
using LookUp = std::function<const char*(const char* name)>;
Result<TestSettings> read_test_settings(const LookUp& look_up = [](const char* name) { return std::getenv(name); });

void apply_test_settings(const TestSettings& settings, app::SetupOptions& options);

}  // namespace brimvale::test_client
