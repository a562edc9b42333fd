// The AI connection test's choices and judgement as pure functions: what is
// probed, how the probe report's entries rank, and what an output means.
#include <gtest/gtest.h>

#include "commands/diagnostics/ai_connection_test.h"

namespace brimvale::diagnostics {
namespace {

using nlohmann::json;

// A target with neither model nor provider set. Its labels fall back to "current" and "default",
// and the judging rows below expect those whenever the chosen entry names no model.
const ProbeTarget kNoTarget{};

// A probe report as "models status --json --probe" prints it.
std::string report(const json& results) {
  // Only auth.probes.results changes between rows; the path, default model and timeout around it
  // stay fixed. dump(2) gives the indented, multi-line text that judge_probe_output must find and
  // parse.
  return json{{"configPath", "/home/u/.brimvalecn/brimvale.json"},
              {"defaultModel", "openai/gpt-4o"},
              {"auth", {{"probes", {{"timeoutMs", 13000}, {"results", results}}}}}}
      .dump(2);
}

TEST(ProbeTarget, ArgumentsThenTheConfiguredPrimaryModel) {
  struct Row {
    const char* name;
    std::optional<std::string> provider, model, primary;
    std::optional<std::string> expected_provider, expected_model;
  };
  // Worked rows: a model of "  " is blank, so the primary " deepseek / chat " is used untrimmed,
  // while the provider is the trimmed text before its slash ("deepseek"). "/m" has nothing before
  // the slash, so it names no provider. An explicit "azure" is kept even though the model says
  // "openai".
  const std::vector<Row> rows{
      {"nothing anywhere", {}, {}, {}, {}, {}},
      {"page's p/m form", {}, "openai/gpt-4o", {}, "openai", "openai/gpt-4o"},
      {"trimmed arguments", " anthropic ", "  claude  ", {}, "anthropic", "claude"},
      {"blank model takes the primary unchanged", {}, "  ", " deepseek / chat ", "deepseek", " deepseek / chat "},
      {"primary without a slash names no provider", {}, {}, "gpt-4o", {}, "gpt-4o"},
      {"empty part before the slash names none", {}, "/m", {}, {}, "/m"},
      {"explicit provider wins over the model's", "azure", "openai/gpt-4o", {}, "azure", "openai/gpt-4o"},
  };
  for (const auto& row : rows) {
    const ProbeTarget target = choose_probe_target(row.provider, row.model, row.primary);
    EXPECT_EQ(target.provider, row.expected_provider) << row.name;
    EXPECT_EQ(target.model, row.expected_model) << row.name;
  }
  // With nothing chosen, the labels are what the reply shows in place of a provider and a model.
  EXPECT_EQ(kNoTarget.provider_label(), "current");
  EXPECT_EQ(kNoTarget.model_label(), "default");
}

// The first ten arguments never change: a JSON probe with a 13000 ms timeout, one probe at a time
// and at most 8 tokens.
TEST(ProbeTarget, CommandLineCarriesOnlyTheKnownValues) {
  const std::vector<std::string> base{"models", "status", "--json", "--probe", "--probe-timeout", "13000",
                                      "--probe-concurrency", "1", "--probe-max-tokens", "8"};
  EXPECT_EQ(probe_arguments(kNoTarget), base);
  auto full = base;
  full.insert(full.end(), {"--probe-provider", "p", "--probe-model", "p/m"});
  // The braces give the model first and then the provider. The command line puts --probe-provider
  // before --probe-model, and each flag is added only when its value is known.
  EXPECT_EQ(probe_arguments(ProbeTarget{"p/m", "p"}), full);
}

// A rank is (model matches the target, status score, latency usable). Status scores: ok 6, timeout
// and rate_limit 5, no_model 4, any other string 3, "unknown" 2, and a non-string status or a
// non-object entry 1. Latency counts as usable only as a non-negative whole number, so 80 and 0
// pass while 12.5 and -1 fail.
TEST(ProbeRank, ModelMatchThenStatusThenLatency) {
  struct Row {
    json entry;
    ProbeRank rank;
  };
  const std::vector<Row> rows{
      {{{"model", "p/m"}, {"status", "ok"}, {"latencyMs", 80}}, {true, 6, true}},
      {{{"model", "p/other"}, {"status", "timeout"}, {"latencyMs", 12.5}}, {false, 5, false}},
      {{{"status", "rate_limit"}, {"latencyMs", -1}}, {false, 5, false}},
      {{{"status", "no_model"}, {"latencyMs", 0}}, {false, 4, true}},
      {{{"status", "weird"}}, {false, 3, false}},
      {{{"status", "unknown"}}, {false, 2, false}},
      {{{"status", 1}}, {false, 1, false}},
      {"not an object", {false, 1, false}},
  };
  for (const auto& row : rows) EXPECT_EQ(probe_result_rank("p/m", row.entry), row.rank) << row.entry.dump();
}

// The highest-ranking entry decides, and a later entry wins a tie. The 40 passed in is the latency
// reported whenever the chosen entry has no usable latency of its own.
TEST(JudgeProbeOutput, TheBestEntryDecides) {
  struct Row {
    const char* name;
    ProbeTarget target;
    json results;
    bool success;
    std::string provider, model;
    std::optional<std::string> error;
    std::uint64_t latency;
  };
  const ProbeTarget pm{"p/m", "p"};
  // Traces: auth and billing both score 3, so the second entry wins and its own error text
  // "second" replaces the status's fixed text. When no entry matches provider "p", the first entry
  // is used even though a later one is ok. A model " m " with no slash is trimmed and prefixed
  // with the entry's provider, giving "p/m". A blank provider " " adds no prefix. A non-object
  // entry, an empty array and a non-array all fall back to the target's own provider and model.
  const std::vector<Row> rows{
      {"ok beats timeout for the same model", pm,
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "ok"}, {"latencyMs", 90}},
                    {{"provider", "p"}, {"model", "p/m"}, {"status", "timeout"}, {"latencyMs", 13000}}}),
       true, "p", "p/m", std::nullopt, 90},
      {"later entry wins a tie", pm,
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "auth"}, {"error", "first"}},
                    {{"provider", "p"}, {"model", "p/m"}, {"status", "billing"}, {"error", "second"}}}),
       false, "p", "p/m", "second", 40},
      {"provider filter with no match falls back to the first entry", pm,
       json::array({{{"provider", "q"}, {"model", "q/x"}, {"status", "auth"}},
                    {{"provider", "r"}, {"model", "r/y"}, {"status", "ok"}}}),
       false, "q", "q/x", "认证失败，请检查 API Key 或登录状态", 40},
      {"fractional latency is ignored", pm,
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "ok"}, {"latencyMs", 12.5}}}), true, "p",
       "p/m", std::nullopt, 40},
      {"negative latency is ignored", kNoTarget,
       json::array({{{"provider", "p"}, {"model", "m"}, {"status", "ok"}, {"latencyMs", -1}}}), true, "p", "p/m",
       std::nullopt, 40},
      {"model without provider prefix takes the entry's provider", kNoTarget,
       json::array({{{"provider", "p"}, {"model", " m "}, {"status", "ok"}, {"error", "ignored"}}}), true, "p", "p/m",
       std::nullopt, 40},
      {"blank entry provider gives no prefix", ProbeTarget{"x", "q"},
       json::array({{{"provider", " "}, {"model", "m"}, {"status", "format"}}}), false, " ", "m", "模型返回格式异常",
       40},
      {"no model in the entry: the label", kNoTarget, json::array({{{"status", "no_model"}}}), false, "current",
       "default", "没有可用于测试的模型", 40},
      {"rate limit with a blank error", kNoTarget,
       json::array({{{"provider", "p"}, {"model", "p/m"}, {"status", "rate_limit"}, {"error", "  "}}}), false, "p",
       "p/m", "请求被限流，请稍后重试", 40},
      {"timeout and billing texts", kNoTarget, json::array({{{"status", "timeout"}}}), false, "current", "default",
       "连接测试超时", 40},
      {"billing", kNoTarget, json::array({{{"status", "billing"}}}), false, "current", "default",
       "额度或计费状态异常，请检查提供商账户", 40},
      {"unknown status", kNoTarget, json::array({{{"status", "unknown"}}}), false, "current", "default",
       "连接测试失败 (unknown)", 40},
      {"other status", kNoTarget, json::array({{{"status", "quota"}}}), false, "current", "default",
       "连接测试失败 (quota)", 40},
      {"entry that is not an object", pm, json::array({"oops"}), false, "p", "p/m", "连接测试失败 (unknown)", 40},
      {"empty results", pm, json::array(), false, "p", "p/m", "没有找到可用的模型探测结果，请先保存有效的模型配置",
       40},
      {"results not an array", pm, json::object(), false, "p", "p/m",
       "没有找到可用的模型探测结果，请先保存有效的模型配置", 40},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const AiTestResult result = judge_probe_output(row.target, report(row.results), 40);
    EXPECT_EQ(result.success, row.success);
    EXPECT_EQ(result.provider, row.provider);
    EXPECT_EQ(result.model, row.model);
    EXPECT_EQ(result.error, row.error);
    // "Probe OK" is the response only on success; a failure has no response, only an error.
    EXPECT_EQ(result.response, row.success ? std::optional<std::string>("Probe OK") : std::nullopt);
    EXPECT_EQ(result.latency_ms, row.latency);
  }
}

// Output with no JSON in it is judged from its text alone. ANSI colour codes and runtime warning
// lines starting with "(node:" are dropped, each line is trimmed and blank lines are removed. If
// what remains holds a keyword (an HTTP status, ECONNREFUSED, "fetch failed", "Error", matched in
// any case), those lines joined by "\n" become the error. Otherwise the text is appended to a
// fixed prefix, and if nothing remains at all a second fixed text is used.
TEST(JudgeProbeOutput, OutputWithoutJsonIsSearchedForKeywords) {
  struct Row {
    const char* name;
    std::string output;
    std::string error;
  };
  const std::vector<Row> rows{
      {"HTTP status after a colon, in capitals", "Status: 401 Unauthorized from provider\n",
       "Status: 401 Unauthorized from provider"},
      {"network failure among warnings and colour",
       "(node:7) ExperimentalWarning: Fetch is experimental\n\x1b[31mTypeError: fetch failed\x1b[39m\n\n",
       "TypeError: fetch failed"},
      {"ECONNREFUSED in capitals", "connect ECONNREFUSED 127.0.0.1:443", "connect ECONNREFUSED 127.0.0.1:443"},
      {"lines are trimmed and blank ones dropped", "  Error 500 upstream  \r\n\r\n  retry later \r\n",
       "Error 500 upstream\nretry later"},
      {"no keyword", "something odd happened\n", "连接测试返回了不可解析结果: something odd happened"},
      {"the missing runtime's text holds no keyword", "内置 brimvale 不可用，请重新安装应用",
       "连接测试返回了不可解析结果: 内置 brimvale 不可用，请重新安装应用"},
      {"only runtime warnings", "(node:7) ExperimentalWarning: x\n(node:7) ExperimentalWarning: y\n",
       "连接测试没有返回可解析结果"},
      {"nothing at all", "", "连接测试没有返回可解析结果"},
  };
  const ProbeTarget pm{"p/m", "p"};
  for (const auto& row : rows) {
    // The provider and the latency come from the target and the argument, 7 here, because there is
    // no entry to supply them.
    const AiTestResult result = judge_probe_output(pm, row.output, 7);
    EXPECT_FALSE(result.success) << row.name;
    EXPECT_EQ(result.error, row.error) << row.name;
    EXPECT_EQ(result.provider, "p");
    EXPECT_EQ(result.latency_ms, 7u);
  }
}

TEST(JudgeProbeOutput, JsonThatDoesNotParseNamesTheParsersReason) {
  // Text that looks like JSON but fails to parse is reported by the parser's own reason. The test
  // checks only that something follows the fixed prefix, not its exact wording.
  const AiTestResult result = judge_probe_output(kNoTarget, "{\n  \"auth\": {,\n}\n", 3);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("连接测试结果不是有效 JSON: ")) << *result.error;
  EXPECT_GT(result.error->size(), std::string("连接测试结果不是有效 JSON: ").size());
}

TEST(AiTestResultJson, MembersInDeclaredOrder) {
  const AiTestResult result{true, "p", "p/m", "Probe OK", std::nullopt, 120};
  // ordered_json keeps insertion order, so this pins the member order and names: a missing error
  // becomes null, and the latency is keyed latency_ms.
  EXPECT_EQ(nlohmann::ordered_json(result).dump(),
            R"({"success":true,"provider":"p","model":"p/m","response":"Probe OK","error":null,"latency_ms":120})");
}

}  // namespace
}  // namespace brimvale::diagnostics
