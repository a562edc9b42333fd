// The supervisor's plain rules: the start-up state record reader, the exit
// reason, the run id, the bind mode and proxy readers, the environment order,
// the port choice, discovery's candidates and the Windows command lines.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "gateway/discovery.h"
#include "gateway/readiness.h"
#include "gateway/spawn.h"
#include "gateway/stop.h"
#include "platform/posix/sockets.h"
#include "supervisor_test_support.h"

namespace brimvale::gateway {
namespace {

TEST(StartupStateRecord, ReadsTheObjectAndArrayFormsStrictly) {
  struct Row {
    const char* name;
    const char* text;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"object", R"({"runId":"r","pid":7,"port":28789,"state":"starting","phase":"p","error":"e"})", true},
      {"optional members absent", R"({"runId":"r","port":1,"state":"failed"})", true},
      {"unknown seventh member", R"({"runId":"r","port":1,"state":"s","extra":[1,2]})", true},
      {"array of six", R"(["r", 7, 28789, "starting", "p", "e"])", true},
      {"array with nulls", R"(["r", null, 28789, "starting", null, null])", true},
      {"array of five", R"(["r", 7, 28789, "starting", "p"])", false},
      {"array of seven", R"(["r", 7, 28789, "starting", "p", "e", 1])", false},
      {"duplicate member", R"({"runId":"r","port":1,"state":"s","port":2})", false},
      {"duplicate unknown member", R"({"runId":"r","port":1,"state":"s","x":1,"x":2})", true},
      {"trailing content", R"({"runId":"r","port":1,"state":"s"} x)", false},
      {"trailing white space", "{\"runId\":\"r\",\"port\":1,\"state\":\"s\"}\n \t", true},
      {"port 70000", R"({"runId":"r","port":70000,"state":"s"})", false},
      {"negative pid", R"({"runId":"r","pid":-1,"port":1,"state":"s"})", false},
      {"pid beyond 32 bits", R"({"runId":"r","pid":4294967296,"port":1,"state":"s"})", false},
      {"float port", R"({"runId":"r","port":1.5,"state":"s"})", false},
      {"runId missing", R"({"port":1,"state":"s"})", false},
      {"state not a text", R"({"runId":"r","port":1,"state":1})", false},
      {"error not a text", R"({"runId":"r","port":1,"state":"s","error":5})", false},
      {"not JSON", "starting", false},
      {"empty", "", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(read_gateway_startup_state_record(row.text).ok(), row.ok) << row.name;
  }
  auto record = read_gateway_startup_state_record(rows[3].text);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->run_id, "r");
  EXPECT_EQ(record->pid, 7u);
  EXPECT_EQ(record->port, 28789);
  EXPECT_EQ(record->state, "starting");
  EXPECT_EQ(record->phase, "p");
  EXPECT_EQ(record->error, "e");
}

TEST(ExitReason, FromTheOutputOfTheLastStart) {
  posix::ExitStatus code1{1, std::nullopt};
  posix::ExitStatus killed{std::nullopt, 9};
  struct Row {
    const char* name;
    std::optional<std::string> text;
    posix::ExitStatus status;
    std::string expected;
  };
  const std::string old_start = "\n--- gateway start 2025-01-01 10:00:00 (port 28789) ---\nold failure\n";
  const std::string header = "\n--- gateway start 2025-01-02 10:00:00 (port 28789) ---\n";
  const std::vector<Row> rows = {
      {"config invalid block", old_start + header + "banner\nConfig invalid\n  File: x\r\nRun: brimvale doctor\nafter\n",
       code1, "Config invalid; File: x"},
      {"last line trimmed", header + "Error: boom\n    at main (x.js:1)\n\n", code1, "at main (x.js:1)"},
      {"nothing below the last header", old_start + header, code1, "Gateway 进程意外退出 (退出码: Some(1))"},
      {"killed by a signal", header, killed, "Gateway 进程意外退出 (退出码: None)"},
      {"unreadable file", std::nullopt, code1, "Gateway 进程意外退出 (退出码: Some(1))"},
      {"no header at all", "a\nb\n", code1, "b"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(exit_reason(row.text ? std::optional<std::string_view>(*row.text) : std::nullopt, row.status),
              row.expected)
        << row.name;
  }
}

TEST(RunId, MillisHyphenAndSixteenHexDigits) {
  std::regex form("^[0-9]+-[0-9a-f]{16}$");
  std::string a = make_run_id();
  std::string b = make_run_id();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST(SpawnSettings, BindModeAndProxyReadStrictly) {
  EXPECT_EQ(bind_mode_from_desktop_settings(R"({"lanAccess":true})"), "lan");
  for (const char* text : {R"({"lanAccess":"true"})", R"({"lanAccess":false})", "[true]", "", "{"}) {
    EXPECT_EQ(bind_mode_from_desktop_settings(text), "loopback") << text;
  }
  auto only_http = proxy_settings_from_config(R"({"proxy":{"enabled":true,"http":"http://p:1","https":5}})");
  ASSERT_TRUE(only_http);
  EXPECT_EQ(only_http->http, "http://p:1");
  EXPECT_EQ(only_http->https, std::nullopt);
  EXPECT_EQ(only_http->no_proxy, std::nullopt);
  EXPECT_FALSE(proxy_settings_from_config(R"({"proxy":{"enabled":"true","http":"x"}})"));
  EXPECT_FALSE(proxy_settings_from_config(R"({"proxy":{"http":"x"}})"));
}

TEST(SpawnSettings, FixedVariablesOverrideTheEnvFile) {
  GatewayEnvironmentInputs inputs;
  inputs.env_file = {{"PATH", "/evil"}, {"BRIMVALE_GATEWAY_PORT", "1"}, {"OTHER", "kept"}};
  inputs.path_value = "/rt:/usr/bin";
  inputs.token = "tok";
  inputs.port = 31001;
  inputs.state_dir = "/h/.brimvalecn";
  inputs.run_id = "1-00";
  inputs.compile_cache_dir = "/h/.brimvalecn/v8-compile-cache";
  inputs.proxy = ProxySettings{"http://p", std::nullopt, "localhost"};
  std::map<std::string, std::string> final_env;
  for (const auto& [name, value] : gateway_environment(inputs)) final_env[name] = value;
  EXPECT_EQ(final_env["PATH"], "/rt:/usr/bin");
  EXPECT_EQ(final_env["BRIMVALE_GATEWAY_PORT"], "31001");
  EXPECT_EQ(final_env["OTHER"], "kept");
  EXPECT_EQ(final_env["HTTPS_PROXY"], "http://p");
  EXPECT_EQ(final_env["https_proxy"], "http://p");
  EXPECT_EQ(final_env["no_proxy"], "localhost");
  EXPECT_EQ(final_env.count("NPM_CONFIG_PREFIX"), 0u);
  EXPECT_EQ(final_env.count("BRIMVALE_BUNDLED_PLUGINS_DIR"), 0u);
}

TEST(PortChoice, SkipsAPortTakenOnEitherAddress) {
  Timing timing = testing::timing_with_own_ports(3);
  auto taken_on_any = posix::listen_tcp("0.0.0.0", timing.default_port);
  ASSERT_TRUE(taken_on_any.ok());
  auto taken_on_loopback = posix::listen_tcp("127.0.0.1", timing.default_port - 1);
  ASSERT_TRUE(taken_on_loopback.ok());
  EXPECT_EQ(choose_free_port(timing).value_or(0), timing.port_range_low);

  auto last = posix::listen_tcp("127.0.0.1", timing.port_range_low);
  ASSERT_TRUE(last.ok());
  auto none = choose_free_port(timing);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(),
            fmt::format("在 {}-{} 范围内未找到可用端口", timing.port_range_low, timing.port_range_high));
}

TEST(PortChoice, AJustClosedConnectionLeavesThePortFree) {
  // A port whose last connection sits in TIME_WAIT must count as free.
  Timing timing = testing::timing_with_own_ports(1);
  {
    auto listener = posix::listen_tcp("127.0.0.1", timing.default_port);
    ASSERT_TRUE(listener.ok());
    auto client = posix::connect_loopback(timing.default_port, Millis(500));
    ASSERT_TRUE(client.ok());
    auto server_side = posix::accept_connection(*listener, Millis(500));
    ASSERT_TRUE(server_side.ok());
    server_side->close();  // the server closes first: its side goes to TIME_WAIT
  }
  EXPECT_EQ(choose_free_port(timing).value_or(0), timing.default_port);
}

TEST(Discovery, CandidatesAndTheLastPortFile) {
  Timing timing = Timing::for_testing(30000, 4);  // 30000..30003
  EXPECT_EQ(scan_candidates(30001, timing), (std::vector<std::uint16_t>{30001, 30003, 30002, 30000}));
  EXPECT_EQ(scan_candidates(5, timing), (std::vector<std::uint16_t>{5, 30003, 30002, 30001, 30000}));
  EXPECT_EQ(parse_last_port(" +30002\n", timing), 30002);
  for (const char* text : {"3000", "30004", "abc", "", "-30001", "30001x"}) {
    EXPECT_EQ(parse_last_port(text, timing), std::nullopt) << text;
  }
}

TEST(WindowsRules, TaskkillArguments) {
  EXPECT_EQ(taskkill_arguments(KillForm::kGraceful, 42), (std::vector<std::string>{"/T", "/PID", "42"}));
  EXPECT_EQ(taskkill_arguments(KillForm::kForced, 42), (std::vector<std::string>{"/F", "/T", "/PID", "42"}));
}

}  // namespace
}  // namespace brimvale::gateway
