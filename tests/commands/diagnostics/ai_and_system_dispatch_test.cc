// The AI connection test, the system information and the doctor from the
// page's call to the reply, against the stand-in gateway's command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dispatch_call.h"
#include "fake_shell.h"
#include "port_range.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"
#include "utils/shell/runtime.h"

namespace brimvale::diagnostics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::dispatch_and_wait;

// Two providers: openai has a key and two models, anthropic has an empty key. The primary model is
// openai/gpt-4o. The first test relies on that primary when the page names no model.
const char* kProviders = R"j({"models": {"providers": {
    "openai": {"apiKey": "sk-test", "models": [{"id": "gpt-4o"}, {"id": "gpt-4o-mini"}]},
    "anthropic": {"apiKey": "", "models": [{"id": "claude"}]}}},
  "agents": {"defaults": {"model": {"primary": "openai/gpt-4o"}}}})j";

// Each test gets a fresh fixture, so every test builds its own fake shell and reserves its own
// port.
class DiagnosticsAgainstStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later tests undo this by unsetting BRIMVALE_GATEWAY_BUNDLE_DIR and pointing PATH at an empty
    // directory, so that no command line is found.
    testing::use_stand_in_bundle();
    // The gateway's doctor probes this port; never one of the real range.
    utils::set_current_gateway_port(testing::reserve_ports_for_process(1).low());
  }
  // The answer in its members' own order.
  ordered_json call(const std::string& command, const json& args = json::object()) {
    // Arguments go over as JSON text. A failed dispatch only records a non-fatal failure with its
    // error, and the value is still returned, so the test carries on to its own checks.
    const auto answer = dispatch_and_wait(app(), command, args.dump());
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value;
  }
  // Holding the shared pointer keeps the fake shell alive as long as the handle that dispatches to
  // it.
  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> shell_ = testing::FakeShell::make();
  const shell::AppHandle& app() const { return shell_.first; }
};

// With no provider and no model, the command probes the configured primary model once and logs
// both the command line and the outcome.
TEST_F(DiagnosticsAgainstStandIn, AiTestProbesThePrimaryModelWhenThePageNamesNone) {
  log::CaptureForTesting logs("info");
  testing::write_text_file(testing::state_dir() / "brimvale.json", kProviders);
  // Recording is switched on so that read_recorded_calls can return the argument vector
  // afterwards.
  testing::write_scenarios(R"j({"record": true})j");
  // The latency of 120 comes from the gateway's report, not the clock; the table test below shows
  // a reported latencyMs used as is.
  EXPECT_EQ(call("test_ai_connection").dump(),
            R"j({"success":true,"provider":"openai","model":"openai/gpt-4o","response":"Probe OK","error":null,"latency_ms":120})j");
  const std::vector<std::string> expected{
      "models", "status", "--json", "--probe", "--probe-timeout", "13000", "--probe-concurrency", "1",
      "--probe-max-tokens", "8", "--probe-provider", "openai", "--probe-model", "openai/gpt-4o"};
  // The recorded vector starts at the subcommand, without the program name; the log line adds that
  // name in front.
  EXPECT_EQ(testing::read_recorded_calls().back(), expected);
  EXPECT_TRUE(logs.contains("[AI测试] 执行: brimvale models status --json --probe --probe-timeout 13000 "
                            "--probe-concurrency 1 --probe-max-tokens 8 --probe-provider openai --probe-model "
                            "openai/gpt-4o"));
  EXPECT_TRUE(logs.contains("[AI测试] ✓ AI 连接测试成功: provider=openai, model=openai/gpt-4o, latency=120ms"));

  // A provider without a key fails its probe with the gateway's reason.
  const ordered_json auth = call("test_ai_connection", {{"provider", "anthropic"}, {"model", "anthropic/claude"}});
  // anthropic's empty apiKey makes this probe fail, and the gateway's error text is passed through
  // word for word.
  EXPECT_FALSE(auth["success"].get<bool>());
  EXPECT_EQ(auth["error"], "No API key found for provider \"anthropic\"");
  EXPECT_TRUE(logs.contains(
      "[AI测试] ✗ AI 连接测试失败: provider=anthropic, model=anthropic/claude, error=No API key found for provider "
      "\"anthropic\""));
}

// Each row replaces the scenario, so every call sees only that row's output and exit code.
TEST_F(DiagnosticsAgainstStandIn, AiTestJudgesTheReportOrTheOutputOfEveryCall) {
  // Each row: the page's arguments, the interface's output (and exit code),
  // and the answer without its measured latency.
  struct Row {
    const char* name;
    json args;
    json results;           // a probe report's results, or null for `output`
    std::string output;
    int exit_code;
    std::string answer;     // without latency_ms
    std::optional<std::uint64_t> latency;
  };
  // Traced cases: two matching entries give "second"; provider zz matches nothing, so the first
  // entry is used and its model x becomes q/x; latencies 12.5 and -1 are not taken, so the
  // measured time is kept; exit code 1 with a report still succeeds; without JSON, the line
  // holding the status is used as the error and the warning line is skipped; empty output falls
  // back to current/default with a fixed error.
  const std::vector<Row> rows{
      {"later entry wins a tie", {{"model", "p/m"}},
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "auth"}, {"error", "first"}},
                    {{"provider", "p"}, {"model", "p/m"}, {"status", "auth"}, {"error", "second"}}}),
       "", 0, R"j({"success":false,"provider":"p","model":"p/m","response":null,"error":"second"})j", std::nullopt},
      {"provider with no entry falls back to the first", {{"provider", "zz"}, {"model", "m"}},
       json::array({{{"provider", "q"}, {"model", "x"}, {"status", "ok"}, {"latencyMs", 33}},
                    {{"provider", "r"}, {"model", "r/y"}, {"status", "ok"}, {"latencyMs", 44}}}),
       "", 0, R"j({"success":true,"provider":"q","model":"q/x","response":"Probe OK","error":null})j", 33},
      {"latency 12.5 is ignored", {{"model", "p/m"}},
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "ok"}, {"latencyMs", 12.5}}}), "", 0,
       R"j({"success":true,"provider":"p","model":"p/m","response":"Probe OK","error":null})j", std::nullopt},
      {"latency -1 is ignored", {{"model", "p/m"}},
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "ok"}, {"latencyMs", -1}}}), "", 0,
       R"j({"success":true,"provider":"p","model":"p/m","response":"Probe OK","error":null})j", std::nullopt},
      {"a report printed by a failed call still counts", {{"model", "p/m"}},
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "ok"}, {"latencyMs", 5}}}), "", 1,
       R"j({"success":true,"provider":"p","model":"p/m","response":"Probe OK","error":null})j", 5},
      {"keyword in an output without JSON", {{"model", "p/m"}}, nullptr,
       "(node:1) ExperimentalWarning: x\nStatus: 429 Too Many Requests\n", 1,
       R"j({"success":false,"provider":"p","model":"p/m","response":null,"error":"Status: 429 Too Many Requests"})j",
       std::nullopt},
      {"nothing usable", {}, nullptr, "\n", 0,
       R"j({"success":false,"provider":"current","model":"default","response":null,"error":"连接测试没有返回可解析结果"})j",
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Results are nested as auth.probes.results and pretty-printed with a trailing newline. A null
    // `results` means the raw `output` text is used instead.
    const std::string output =
        row.results.is_null()
            ? row.output
            : json{{"auth", {{"probes", {{"results", row.results}}}}}}.dump(2) + "\n";
    // The match is on the leading arguments models status, which is what the probe command starts
    // with.
    testing::write_scenarios(
        json{{"cli", {{{"match", {"models", "status"}}, {"stdout", output}, {"exitCode", row.exit_code}}}}}.dump());
    ordered_json answer = call("test_ai_connection", row.args);
    // Reading the value as an unsigned integer also checks that latency_ms is a non-negative whole
    // number.
    const auto latency = answer["latency_ms"].get<std::uint64_t>();
    answer.erase("latency_ms");
    EXPECT_EQ(answer.dump(), row.answer);
    if (row.latency) {
      EXPECT_EQ(latency, *row.latency);
    } else {
      // A measured duration is only checked loosely. It must not be 12, which would mean 12.5 was
      // truncated, and it must stay under 60000.
      EXPECT_TRUE(latency != 12 && latency < 60000) << latency;  // the measured duration
    }
  }
}

TEST_F(DiagnosticsAgainstStandIn, AiTestRefusesValuesThatCouldReadAsOptions) {
  testing::write_scenarios(R"j({"record": true})j");
  // Leading whitespace is trimmed before the check, so " --help" is reported as "--help".
  // latency_ms is 0 because nothing was run.
  const ordered_json answer = call("test_ai_connection", {{"provider", "p"}, {"model", " --help"}});
  EXPECT_EQ(answer.dump(),
            R"j({"success":false,"provider":"p","model":"--help","response":null,"error":"模型 ID不能以 \"-\" 开头: --help","latency_ms":0})j");
  EXPECT_EQ(call("test_ai_connection", {{"provider", "-x"}})["error"], "提供商不能以 \"-\" 开头: -x");
  // Refused values are rejected before any process starts, so nothing is recorded.
  EXPECT_TRUE(testing::read_recorded_calls().empty());
}

TEST_F(DiagnosticsAgainstStandIn, SystemInformationWithAndWithoutThePackage) {
  const ordered_json info = call("get_system_info");
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["os_version"], "unknown");
  EXPECT_EQ(info["arch"], "x86_64");
  EXPECT_EQ(info["brimvale_installed"], true);
  // The version text is kept exactly as printed, trailing newline included.
  EXPECT_EQ(info["brimvale_version"], "0.1.0-stand-in\n");  // untrimmed
  EXPECT_TRUE(info["node_version"].get<std::string>().starts_with("v")) << info.dump();
  EXPECT_EQ(info["config_dir"], testing::state_dir().string());

  // With no bundle and an empty PATH, neither the command line nor node is found, so both version
  // fields become null while the other fields stay the same.
  testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
  testing::set_env("PATH", (testing::sandbox_dir() / "empty-bin").string());
  const ordered_json expected{{"os", "linux"},          {"os_version", "unknown"},
                              {"arch", "x86_64"},        {"brimvale_installed", false},
                              {"brimvale_version", nullptr}, {"node_version", nullptr},
                              {"config_dir", testing::state_dir().string()}};
  // Both sides are ordered_json objects, so the order of members counts in this comparison as
  // well.
  EXPECT_EQ(call("get_system_info"), expected);
}

TEST_F(DiagnosticsAgainstStandIn, DoctorWithoutAnyCommandLineCreatesTheEnvFile) {
  testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
  testing::set_env("PATH", (testing::sandbox_dir() / "empty-bin").string());
  // The state directory does not exist yet; the doctor has to create it along with the env file.
  ASSERT_FALSE(fs::exists(testing::state_dir()));
  const ordered_json items = call("run_doctor");
  const std::string env = (testing::state_dir() / "env").string();
  // Of the four items, only the environment item passes, because the doctor creates the missing
  // env file itself.
  EXPECT_EQ(items, ordered_json::parse(R"j([
      {"name": "Brimvale 安装", "passed": false, "message": "Brimvale 未安装", "suggestion": "运行: npm install -g brimvale"},
      {"name": "Node.js", "passed": false, "message": "未安装", "suggestion": "请安装 Node.js 22+"},
      {"name": "配置文件", "passed": false, "message": "配置文件不存在", "suggestion": "运行 brimvale 初始化配置"},
      {"name": "环境变量", "passed": true, "message": "环境变量文件: )j" + env + R"j(", "suggestion": null}])j"));
  struct stat dir{}, file{};
  ASSERT_EQ(::stat(testing::state_dir().c_str(), &dir), 0);
  ASSERT_EQ(::stat(env.c_str(), &file), 0);
  // The directory must be private to its owner, and the new file must be owner read/write and
  // empty.
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(file.st_size, 0);
}

TEST_F(DiagnosticsAgainstStandIn, DoctorEndsWithTheGatewaysOwnDoctor) {
  log::CaptureForTesting logs("info");
  // An env file that already exists must be left untouched, as checked further down.
  testing::write_text_file(testing::state_dir() / "env", "KEEP=1\n");
  const ordered_json items = call("run_doctor");
  // With the bundle present, a fifth item holds the output of the gateway's own doctor; item 3 is
  // not checked here.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0]["message"], "Brimvale 已安装 (内置模式)");
  EXPECT_TRUE(items[1]["passed"].get<bool>());
  EXPECT_TRUE(items[1]["message"].get<std::string>().starts_with("v"));
  EXPECT_EQ(items[2]["message"], "配置文件不存在");
  EXPECT_EQ(items[4]["name"], "Brimvale Doctor");
  EXPECT_TRUE(items[4]["passed"].get<bool>()) << items[4].dump();
  EXPECT_TRUE(items[4]["message"].get<std::string>().starts_with("Brimvale doctor (0.1.0-stand-in)\n"));
  EXPECT_EQ(testing::read_text_file(testing::state_dir() / "env"), "KEEP=1\n");
  // The log shows the installation was found through the bundle, not a global install.
  EXPECT_TRUE(logs.contains("[诊断] Brimvale 安装: ✓ (global=false, bundle=true)"));

  // An invalid configuration: the doctor exits 1 and says "invalid"; the
  // item fails with the report, colour removed.
  testing::write_text_file(testing::state_dir() / "brimvale.json", "{ not json");
  // With ansi set, the fake doctor adds colour codes to its output, which the item must strip.
  testing::write_scenarios(R"j({"cli": [{"match": ["doctor"], "ansi": true}]})j");
  const ordered_json invalid = call("run_doctor");
  // The file is reported as present even though it does not parse; the invalid content only fails
  // the doctor item.
  EXPECT_EQ(invalid[2]["message"], "配置文件存在: " + (testing::state_dir() / "brimvale.json").string());
  EXPECT_FALSE(invalid[4]["passed"].get<bool>());
  const std::string report = invalid[4]["message"];
  EXPECT_NE(report.find("Config: invalid"), std::string::npos) << report;
  EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;

  // A command line installed elsewhere counts as a global installation.
  const fs::path global = testing::state_dir() / "npm-global" / "bin" / "brimvale";
  // A file at this path is enough to count as a global installation, and the message then drops
  // the bundle-mode suffix.
  testing::write_text_file(global, "#!/bin/sh\n");
  EXPECT_EQ(call("run_doctor")[0]["message"], "Brimvale 已安装");
}

}  // namespace
}  // namespace brimvale::diagnostics
