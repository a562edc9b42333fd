#include "commands/config/ai_config.h"

#include <gtest/gtest.h>

#include "fake_shell.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

std::filesystem::path config_file() { return testing::state_dir() / "brimvale.json"; }

shell::CommandOutcome run_get_ai_config() {
  auto [app, fake] = testing::FakeShell::make();
  return get_ai_config_command(app, shell::CommandArgs{});
}

ordered_json overview_of(const std::string& document_text) {
  testing::write_text_file(config_file(), document_text);
  auto outcome = run_get_ai_config();
  EXPECT_EQ(outcome.kind, shell::CommandOutcome::Kind::kValue) << outcome.error;
  return outcome.value;
}

TEST(AiConfigMasking, KeysAreShownOnlyInPartAndOnlyWhenLong) {
  struct Row {
    const char* name;
    Json key;
    std::optional<std::string> masked;
    bool has_key;
  };
  const std::vector<Row> rows{
      {"absent-like null", nullptr, std::nullopt, false},
      {"number", 1, std::nullopt, false},
      {"boolean", true, std::nullopt, false},
      {"array", Json::array({"sk"}), std::nullopt, false},
      {"four spaces", "    ", std::nullopt, false},
      {"Unicode white space only", "\u3000\u00a0\u2028\t", std::nullopt, false},
      {"one byte", "a", "****", true},
      {"8 bytes", "abcdefgh", "****", true},
      {"9 bytes: never reveal 8 of 9", "abcdefghi", "****", true},
      {"12 bytes", "sk-abcdefghi", "****", true},
      {"15 bytes", "sk-0123456789ab", "****", true},
      {"16 bytes", "sk-0123456789abc", "sk-0...9abc", true},
      {"leading space kept", " sk-0123456789abcdef", " sk-...cdef", true},
      {"cuts on character boundaries", "密钥-0123456789-密钥", "密...钥", true},
      {"reference object", Json{{"source", "env"}}, "已配置引用", true},
      {"empty object", Json::object(), std::nullopt, false},
  };
  for (const auto& row : rows) {
    const auto masked = mask_api_key(row.key);
    EXPECT_EQ(masked.masked, row.masked) << row.name;
    EXPECT_EQ(masked.has_api_key, row.has_key) << row.name;
  }
}

TEST(AiConfigLenientValues, TokenCountsAndCostsReadAsAbsentWhenOddlyTyped) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> counts{
      {"200000", 200000},   {"0", 0},       {"4294967295", 4294967295u},
      {"4294967296", {}},   {"200000.0", {}}, {"2e5", {}}, {"-1", {}}, {"\"200000\"", {}}, {"null", {}},
  };
  for (const auto& [text, expected] : counts) EXPECT_EQ(lenient_u32(Json::parse(text)), expected) << text;

  const std::vector<std::pair<std::string, std::string>> costs{
      {R"({"input": 3})", R"({"input":3.0,"output":0.0,"cacheRead":0.0,"cacheWrite":0.0})"},
      {R"({"input": 1.5, "output": 2, "cacheRead": 0.25, "cacheWrite": 1})",
       R"({"input":1.5,"output":2.0,"cacheRead":0.25,"cacheWrite":1.0})"},
      {R"({"input": "3"})", "null"},
      {R"({"other": 1})", "null"},
      {"{}", "null"},
      {"5", "null"},
  };
  for (const auto& [text, expected] : costs) {
    const auto cost = lenient_cost(Json::parse(text));
    EXPECT_EQ(cost ? ordered_json(*cost).dump() : std::string("null"), expected) << text;
  }
}

TEST(AiConfigOverview, NoFileGivesTheEmptyOverview) {
  log::CaptureForTesting logs("info");
  auto outcome = run_get_ai_config();
  ASSERT_EQ(outcome.kind, shell::CommandOutcome::Kind::kValue);
  EXPECT_EQ(outcome.value.dump(), R"({"primary_model":null,"configured_providers":[],"available_models":[]})");
  EXPECT_TRUE(logs.contains("[AI 配置] providers 节点存在: false"));
  EXPECT_TRUE(logs.contains("[AI 配置] 未找到 providers 配置或格式不正确"));
  EXPECT_TRUE(logs.contains("[AI 配置] 主模型: None"));
}

TEST(AiConfigOverview, ProvidersAndModelsAreReadByTheDataModel) {
  log::CaptureForTesting logs("info");
  const auto overview = overview_of(R"({
    "agents": {"defaults": {"model": {"primary": "anthropic/claude-opus-4-5-20251101"},
                            "models": {"openai/gpt-4o": {}, "anthropic/claude-opus-4-5-20251101": {"alias": "x"}}}},
    "models": {"providers": {
      "glm": {"baseUrl": "https://glm.example/v4", "api": "openai-completions", "apiKey": "short",
              "models": ["text", {"name": "no id"}, {"id": 5}, {"id": "glm-4"}]},
      "Anthropic": "x",
      "anthropic": {"apiKey": "sk-ant-0123456789abcdef", "models": [
        {"id": "claude-opus-4-5-20251101", "name": "Opus", "api": "anthropic-messages", "input": ["text", 7, "image"],
         "contextWindow": 200000, "maxTokens": 4294967296, "reasoning": true, "cost": {"input": 3}},
        {"id": "Claude-Opus-4-5-20251101", "contextWindow": 200000.0, "reasoning": "yes"}]},
      "deepseek": {"apiKey": {"source": "env"}, "models": "not a list"}
    }}
  })");
  EXPECT_EQ(overview["primary_model"], "anthropic/claude-opus-4-5-20251101");
  EXPECT_EQ(overview["available_models"], ordered_json({"anthropic/claude-opus-4-5-20251101", "openai/gpt-4o"}));
  const auto& providers = overview["configured_providers"];
  ASSERT_EQ(providers.size(), 4u);
  EXPECT_EQ(providers[0].dump(),
            R"({"name":"Anthropic","base_url":"","api_type":null,"api_key_masked":null,"has_api_key":false,"models":[]})");
  EXPECT_EQ(providers[1]["name"], "anthropic");
  EXPECT_EQ(providers[1]["api_key_masked"], "sk-a...cdef");
  EXPECT_EQ(providers[1]["models"][0].dump(),
            R"({"full_id":"anthropic/claude-opus-4-5-20251101","id":"claude-opus-4-5-20251101","name":"Opus",)"
            R"("api_type":"anthropic-messages","input":["text","image"],"context_window":200000,"max_tokens":null,)"
            R"("reasoning":true,"cost":{"input":3.0,"output":0.0,"cacheRead":0.0,"cacheWrite":0.0},"is_primary":true})");
  // Letter case matters for the primary; odd types read as absent.
  EXPECT_EQ(providers[1]["models"][1].dump(),
            R"({"full_id":"anthropic/Claude-Opus-4-5-20251101","id":"Claude-Opus-4-5-20251101",)"
            R"("name":"Claude-Opus-4-5-20251101","api_type":null,"input":[],"context_window":null,"max_tokens":null,)"
            R"("reasoning":null,"cost":null,"is_primary":false})");
  EXPECT_EQ(providers[2]["name"], "deepseek");
  EXPECT_EQ(providers[2]["api_key_masked"], "已配置引用");
  EXPECT_EQ(providers[2]["models"], ordered_json::array());
  EXPECT_EQ(providers[3]["name"], "glm");
  EXPECT_EQ(providers[3]["api_key_masked"], "****");
  EXPECT_EQ(providers[3]["models"].size(), 1u);

  EXPECT_TRUE(logs.contains("[AI 配置] 主模型: Some(\"anthropic/claude-opus-4-5-20251101\")"));
  EXPECT_TRUE(logs.contains("[AI 配置] 可用模型数: 2"));
  EXPECT_TRUE(logs.contains("[AI 配置] 找到 4 个 Provider"));
  EXPECT_TRUE(logs.contains("[AI 配置] Provider Anthropic 的 models 数组: None"));
  EXPECT_TRUE(logs.contains("[AI 配置] Provider glm 的 models 数组: Some(4)"));
  EXPECT_TRUE(logs.contains("[AI 配置] Provider glm 解析完成: 1 个模型"));
  EXPECT_TRUE(logs.contains("[AI 配置] 解析模型: anthropic/claude-opus-4-5-20251101 (is_primary: true)"));
  EXPECT_TRUE(logs.contains(
      "[AI 配置] ✓ 最终结果 - 主模型: Some(\"anthropic/claude-opus-4-5-20251101\"), 4 个 Provider, 2 个可用模型"));
}

TEST(AiConfigOverview, OddPlacesReadAsAbsent) {
  log::CaptureForTesting logs("info");
  const auto overview = overview_of(
      R"({"agents": {"defaults": {"model": {"primary": 7}, "models": "openai/gpt-4o"}}, "models": {"providers": []}})");
  EXPECT_EQ(overview.dump(), R"({"primary_model":null,"configured_providers":[],"available_models":[]})");
  EXPECT_TRUE(logs.contains("[AI 配置] providers 节点存在: true"));
  EXPECT_TRUE(logs.contains("[AI 配置] 未找到 providers 配置或格式不正确"));
}

TEST(AiConfigOverview, ReadErrorsAreAnsweredUnchangedAndKeysNeverReachTheDebugLog) {
  testing::write_text_file(config_file(), "{\"models\": ");
  auto broken = run_get_ai_config();
  ASSERT_EQ(broken.kind, shell::CommandOutcome::Kind::kError);
  EXPECT_TRUE(broken.error.starts_with("解析配置文件失败: ")) << broken.error;

  log::CaptureForTesting logs("debug");
  overview_of(R"({"models": {"providers": {"openai": {"apiKey": "sk-secret-value-0123456789"}}}})");
  EXPECT_TRUE(logs.contains_fragment("[AI 配置] 配置内容: "));
  EXPECT_FALSE(logs.contains_fragment("sk-secret-value-0123456789"));
}

}  // namespace
}  // namespace brimvale::config
