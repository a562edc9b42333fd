/*
 * Tests the fixed provider preset tables returned by get_official_providers_command and by the
 * older get_ai_providers_command. answer_of runs a command with empty arguments on a fresh fake
 * shell and expects a value outcome. keys_of reads member order from ordered_json, so the tests
 * pin both the members and their order. The legacy test checks that the older list is a reduced
 * form of the same presets, in the same order.
 */
#include "commands/config/provider_presets.h"

#include <gtest/gtest.h>

#include "fake_shell.h"
#include "support/log.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

// When the outcome is not a value, the expectation fails but the value member is still returned,
// so the test carries on with whatever it holds.
ordered_json answer_of(shell::CommandOutcome (*body)(const shell::AppHandle&, const shell::CommandArgs&)) {
  auto [app, fake] = testing::FakeShell::make();
  auto outcome = body(app, shell::CommandArgs{});
  EXPECT_EQ(outcome.kind, shell::CommandOutcome::Kind::kValue);
  return outcome.value;
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// code points. Example: the icon at index 7 is 7 bytes, 4 + 3, so it counts as 2.
std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

TEST(ProviderPresets, OfficialPresetsKeepTheTableOrderMembersAndNulls) {
  log::CaptureForTesting logs("info");
  const auto answer = answer_of(get_official_providers_command);
  ASSERT_TRUE(answer.is_array());
  std::vector<std::string> ids;
  for (const auto& preset : answer) {
    ids.push_back(preset["id"]);
    // Every preset and every suggested model carry the same members in the same order, including
    // those whose value is null.
    EXPECT_EQ(keys_of(preset), (std::vector<std::string>{"id", "name", "icon", "default_base_url", "api_type",
                                                         "suggested_models", "requires_api_key", "docs_url"}));
    for (const auto& model : preset["suggested_models"]) {
      EXPECT_EQ(keys_of(model), (std::vector<std::string>{"id", "name", "description", "context_window",
                                                          "max_tokens", "recommended"}));
    }
    // Exactly one recommended model, and it is the first.
    EXPECT_TRUE(preset["suggested_models"][0]["recommended"].get<bool>());
    int recommended = 0;
    for (const auto& model : preset["suggested_models"]) recommended += model["recommended"].get<bool>();
    EXPECT_EQ(recommended, 1) << preset["id"];
    const std::string base = preset["default_base_url"];
    // No default base URL ends with a slash.
    EXPECT_NE(base.back(), '/');
    // Only this preset has a null docs_url, and the key-order check above shows the member is
    // still present.
    if (preset["id"] == "deepseek") {
      EXPECT_TRUE(preset["docs_url"].is_null());
    } else {
      const std::string docs = preset["docs_url"];
      EXPECT_TRUE(docs.ends_with("/providers/" + preset["id"].get<std::string>())) << docs;
    }
    // Only the local preset goes over plain HTTP and needs no key.
    const bool local = preset["id"] == "ollama";
    EXPECT_EQ(base.starts_with("http://"), local);
    EXPECT_EQ(preset["requires_api_key"].get<bool>(), !local);
    EXPECT_EQ(code_points(preset["icon"]), preset["id"] == "venice" ? 2u : 1u);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"anthropic", "openai", "moonshot", "qwen", "deepseek", "glm", "minimax",
                                           "venice", "openrouter", "ollama"}));
  // These spot checks go by index, so they rely on the id order asserted just above.
  EXPECT_EQ(answer[9]["default_base_url"], "http://localhost:11434");
  EXPECT_EQ(answer[6]["api_type"], "anthropic-messages");
  EXPECT_EQ(answer[8]["suggested_models"][0]["id"], "anthropic/claude-opus-4-5");
  EXPECT_EQ(answer[7]["icon"].get<std::string>(), "\U0001F3DB\U0000FE0F");
  EXPECT_EQ(answer[7]["icon"].get<std::string>().size(), 7u);
  EXPECT_EQ(answer[0]["suggested_models"][0].dump(),
            R"({"id":"claude-opus-4-5-20251101","name":"Claude Opus 4.5","description":"最强大版本，适合复杂任务","context_window":200000,"max_tokens":8192,"recommended":true})");
  EXPECT_EQ(answer[9]["suggested_models"][0]["context_window"], 8192);
  // A second call gives an equal answer, since the table is fixed data.
  EXPECT_EQ(answer, answer_of(get_official_providers_command));
  EXPECT_TRUE(logs.contains("[官方 Provider] 获取官方 Provider 预设列表..."));
  EXPECT_TRUE(logs.contains("[官方 Provider] ✓ 返回 10 个官方 Provider 预设"));
}

TEST(ProviderPresets, LegacyListIsTheReducedShapeOfTheSamePresets) {
  log::CaptureForTesting logs("info");
  // The legacy shape keeps id, name, icon, base URL, models and requires_api_key. It drops
  // api_type and docs_url, and each model drops context_window and max_tokens.
  const auto legacy = answer_of(get_ai_providers_command);
  const auto presets = answer_of(get_official_providers_command);
  ASSERT_EQ(legacy.size(), 10u);
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    EXPECT_EQ(keys_of(legacy[i]),
              (std::vector<std::string>{"id", "name", "icon", "default_base_url", "models", "requires_api_key"}));
    EXPECT_EQ(legacy[i]["id"], presets[i]["id"]);
    EXPECT_EQ(legacy[i]["default_base_url"], presets[i]["default_base_url"]);
    ASSERT_EQ(legacy[i]["models"].size(), presets[i]["suggested_models"].size());
    for (std::size_t m = 0; m < legacy[i]["models"].size(); ++m) {
      EXPECT_EQ(keys_of(legacy[i]["models"][m]), (std::vector<std::string>{"id", "name", "description", "recommended"}));
      EXPECT_EQ(legacy[i]["models"][m]["description"], presets[i]["suggested_models"][m]["description"]);
    }
  }
  const auto messages = logs.messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "[AI Provider] 获取支持的 AI Provider 列表（旧版）...");
  // The second log line comes from the official listing, so the legacy command builds its answer
  // through it.
  EXPECT_EQ(messages[1], "[官方 Provider] 获取官方 Provider 预设列表...");
}

}  // namespace
}  // namespace brimvale::config
