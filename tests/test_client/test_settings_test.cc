// The test build's settings: only whole numbers in range pass; anything else
// stops the test build rather than put it on the real ports or leave the
// health loop without a pause.
#include "test_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pages/app_config.h"
#include "test_environment.h"

namespace brimvale::test_client {
namespace {

// Stands in for getenv: a name missing from the map reads as unset (nullptr), and the returned
// pointers stay valid because the map outlives the call.
Result<TestSettings> read_from(const std::map<std::string, std::string>& variables) {
  return read_test_settings([&variables](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  });
}

TEST(TestSettings, NothingSetChangesNothing) {
  const auto settings = read_from({});
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_FALSE(settings->gateway_timing);
  EXPECT_FALSE(settings->health_timing);
  app::SetupOptions options;
  apply_test_settings(*settings, options);
  // With nothing set, the options keep their own defaults, here a low port of 28700 and no health
  // timing.
  EXPECT_EQ(options.gateway_timing.port_range_low, 28700);
  EXPECT_FALSE(options.health_timing);
}

TEST(TestSettings, GatewayPortsWithinRange) {
  struct Case {
    const char* value;
    // 0 can mark refusal because 0 is never an accepted low port.
    int low;   // 0: refused
    int high;
  };
  // The edges: 65446:90 reaches 65535 exactly and 65447:90 passes it, while 91 is one wider than
  // kMaxGatewayPorts. Signs, blanks, suffixes, a missing or second colon and a number too large
  // for int are each refused.
  const Case cases[] = {
      {"20000:8", 20000, 20007},
      {"1:1", 1, 1},
      {"65446:90", 65446, 65535},
      {"65447:90", 0, 0},  // passes 65535
      {"20000:91", 0, 0},  // wider than the real range
      {"20000:0", 0, 0},
      {"0:8", 0, 0},
      {"-5:8", 0, 0},
      {"20000:-1", 0, 0},
      {"20000", 0, 0},
      {"20000:8:1", 0, 0},
      {" 20000:8", 0, 0},
      {"20000:8x", 0, 0},
      {"abc:def", 0, 0},
      {"", 0, 0},
      {"99999999999:8", 0, 0},
  };
  for (const auto& c : cases) {
    const auto settings = read_from({{"BRIMVALE_TEST_GATEWAY_PORTS", c.value}});
    if (c.low == 0) {
      ASSERT_FALSE(settings.ok()) << c.value;
      // Every refusal must name the variable, so a failing test build says which setting to fix.
      EXPECT_NE(settings.error().find("BRIMVALE_TEST_GATEWAY_PORTS"), std::string::npos) << settings.error();
      continue;
    }
    ASSERT_TRUE(settings.ok()) << c.value << ": " << settings.error();
    ASSERT_TRUE(settings->gateway_timing) << c.value;
    EXPECT_EQ(settings->gateway_timing->port_range_low, c.low) << c.value;
    EXPECT_EQ(settings->gateway_timing->port_range_high, c.high) << c.value;
    // The default port is the top of the range, 20007 for 20000:8.
    EXPECT_EQ(settings->gateway_timing->default_port, c.high) << c.value;
  }
}

TEST(TestSettings, HealthIntervalWithinRange) {
  struct Case {
    const char* value;
    long long interval_ms;  // 0: refused
  };
  // 0 is never accepted either, so it marks refusal. 9 and 600001 sit just outside the bounds, 2e2
  // and 200ms fail the whole-number check, and 4294967496 is too large for int.
  const Case cases[] = {
      {"200", 200}, {"10", 10}, {"600000", 600000}, {"9", 0},  {"0", 0},      {"-200", 0},
      {"abc", 0},   {"", 0},    {"200ms", 0},       {"2e2", 0}, {"600001", 0}, {"4294967496", 0},
  };
  for (const auto& c : cases) {
    const auto settings = read_from({{"BRIMVALE_TEST_HEALTH_INTERVAL_MS", c.value}});
    if (c.interval_ms == 0) {
      ASSERT_FALSE(settings.ok()) << c.value;
      EXPECT_NE(settings.error().find("BRIMVALE_TEST_HEALTH_INTERVAL_MS"), std::string::npos) << settings.error();
      continue;
    }
    ASSERT_TRUE(settings.ok()) << c.value << ": " << settings.error();
    ASSERT_TRUE(settings->health_timing) << c.value;
    EXPECT_EQ(settings->health_timing->check_interval.count(), c.interval_ms) << c.value;
  }
}

// Only "1" turns the splash probe on; it then runs once set-up is done.
TEST(TestSettings, SplashProbeOnlyWithOne) {
  // The comparison is exact, so 1 with a trailing blank is refused like any other value.
  for (const char* value : {"0", "", "yes", "1 "}) {
    const auto settings = read_from({{"BRIMVALE_TEST_SPLASH_PROBE", value}});
    ASSERT_FALSE(settings.ok()) << value;
    EXPECT_NE(settings.error().find("BRIMVALE_TEST_SPLASH_PROBE"), std::string::npos) << settings.error();
  }
  app::SetupOptions options;
  // The same options are used twice: with nothing set the hook stays empty, and the probe setting
  // then fills it.
  apply_test_settings(read_from({}).value(), options);
  EXPECT_FALSE(options.after_setup);
  apply_test_settings(read_from({{"BRIMVALE_TEST_SPLASH_PROBE", "1"}}).value(), options);
  EXPECT_TRUE(options.after_setup);
}

// SIGUSR2 clicks the quit item unless the stop item is named; nothing else.
TEST(TestSettings, SignalItemIsQuitOrStop) {
  EXPECT_EQ(read_from({}).value().signal_item, "quit");
  EXPECT_EQ(read_from({{"BRIMVALE_TEST_SIGNAL_ITEM", "stop"}}).value().signal_item, "stop");
  // Matching is exact and case-sensitive, so Stop and stop with a blank are refused, as is an
  // empty value.
  for (const char* value : {"", "open", "Stop", "stop "}) {
    const auto settings = read_from({{"BRIMVALE_TEST_SIGNAL_ITEM", value}});
    ASSERT_FALSE(settings.ok()) << value;
    EXPECT_NE(settings.error().find("BRIMVALE_TEST_SIGNAL_ITEM"), std::string::npos) << settings.error();
  }
}

TEST(TestSettings, AppliedToTheSetUp) {
  const auto settings = read_from({{"BRIMVALE_TEST_GATEWAY_PORTS", "20000:8"}, {"BRIMVALE_TEST_HEALTH_INTERVAL_MS", "200"}});
  ASSERT_TRUE(settings.ok()) << settings.error();
  app::SetupOptions options;
  apply_test_settings(*settings, options);
  // LOW:COUNT of 20000:8 becomes ports 20000 to 20007.
  EXPECT_EQ(options.gateway_timing.port_range_low, 20000);
  EXPECT_EQ(options.gateway_timing.port_range_high, 20007);
  ASSERT_TRUE(options.health_timing);
  EXPECT_EQ(options.health_timing->check_interval.count(), 200);
}

// A key that parses: the application's own.
std::string some_public_key() { return pages::updater_settings()["pubkey"].get<std::string>(); }

// The feed must be https and come with a key that parses, and either variable alone is refused
// with an error naming the one missing.
TEST(TestSettings, AnUpdateFeedComesWithItsKeyOverHttps) {
  const std::string key = some_public_key();
  const std::string feed = "https://127.0.0.1:20001/update/latest-windows.json";
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* refused_for;  // a variable the error names; none: accepted
  };
  const Case cases[] = {
      {"both", {{"BRIMVALE_TEST_UPDATE_ENDPOINT", feed}, {"BRIMVALE_TEST_UPDATE_PUBKEY", key}}, nullptr},
      {"endpoint alone", {{"BRIMVALE_TEST_UPDATE_ENDPOINT", feed}}, "BRIMVALE_TEST_UPDATE_PUBKEY"},
      {"key alone", {{"BRIMVALE_TEST_UPDATE_PUBKEY", key}}, "BRIMVALE_TEST_UPDATE_ENDPOINT"},
      {"plain http",
       {{"BRIMVALE_TEST_UPDATE_ENDPOINT", "http://127.0.0.1:20001/feed.json"}, {"BRIMVALE_TEST_UPDATE_PUBKEY", key}},
       "BRIMVALE_TEST_UPDATE_ENDPOINT"},
      {"not a key", {{"BRIMVALE_TEST_UPDATE_ENDPOINT", feed}, {"BRIMVALE_TEST_UPDATE_PUBKEY", "bm90IGEga2V5"}},
       "BRIMVALE_TEST_UPDATE_PUBKEY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = read_from(c.variables);
    if (c.refused_for) {
      ASSERT_FALSE(settings.ok());
      EXPECT_NE(settings.error().find(c.refused_for), std::string::npos) << settings.error();
      continue;
    }
    ASSERT_TRUE(settings.ok()) << settings.error();
    ASSERT_TRUE(settings->updater_settings);
    // Built the way update_feed builds it, so the test also shows that every other updater field
    // is the application's own.
    nlohmann::json expected = pages::updater_settings();
    expected["endpoints"] = nlohmann::json::array({feed});
    expected["pubkey"] = key;
    EXPECT_EQ(*settings->updater_settings, expected);
  }
}

TEST(TestSettings, TheTrustedAuthorityIsAnExistingFile) {
  // The file holds only a header line: the check looks at the path and whether it is a regular
  // file, not at the certificate.
  const auto file = testing::sandbox_dir() / "authority.pem";
  testing::write_text_file(file, "-----BEGIN CERTIFICATE-----\n");
  // Refused: a relative path, a missing file, a directory and an empty value.
  const std::map<std::string, bool> cases = {
      {file.string(), true},
      {"authority.pem", false},
      {(testing::sandbox_dir() / "missing.pem").string(), false},
      {testing::sandbox_dir().string(), false},
      {"", false},
  };
  for (const auto& [value, accepted] : cases) {
    const auto settings = read_from({{"BRIMVALE_TEST_UPDATE_CA_FILE", value}});
    ASSERT_EQ(settings.ok(), accepted) << value;
    if (accepted) {
      EXPECT_EQ(settings->certificate_authority_file, file);
    } else {
      EXPECT_NE(settings.error().find("BRIMVALE_TEST_UPDATE_CA_FILE"), std::string::npos) << settings.error();
    }
  }
}

TEST(TestSettings, TheUpdateFeedIsAppliedToTheSetUp) {
  // The CA file must exist when the settings are read, so it is written first.
  const auto file = testing::sandbox_dir() / "authority.pem";
  testing::write_text_file(file, "-----BEGIN CERTIFICATE-----\n");
  const auto settings = read_from({{"BRIMVALE_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:20001/feed.json"},
                                   {"BRIMVALE_TEST_UPDATE_PUBKEY", some_public_key()},
                                   {"BRIMVALE_TEST_UPDATE_CA_FILE", file.string()}});
  ASSERT_TRUE(settings.ok()) << settings.error();
  app::SetupOptions options;
  apply_test_settings(*settings, options);
  ASSERT_TRUE(options.updater_settings);
  EXPECT_EQ((*options.updater_settings)["endpoints"], nlohmann::json::array({"https://127.0.0.1:20001/feed.json"}));
  // The CA path goes to options.updater, separately from the updater settings JSON.
  EXPECT_EQ(options.updater.certificate_authority_file, file);
}

}  // namespace
}  // namespace brimvale::test_client
