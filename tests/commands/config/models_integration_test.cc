// Providers and model selection from the page's argument text to the reply,
// with the real command line of the stand-in gateway where one runs.
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "dispatch_call.h"
#include "stand_in_gateway.h"
#include "support/json_file.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

using nlohmann::json;
using testing::dispatch_and_wait;

// The configuration file the dispatched commands read and write.
std::filesystem::path config_file() { return testing::state_dir() / "brimvale.json"; }

// Parses the stored file and records a test failure if it cannot be parsed. A null json is
// returned in that case, so callers still get a value.
json stored() {
  auto parsed = json_file::parse(testing::read_text_file(config_file()));
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : json();
}

TEST(SwitchModelThroughTheCommandLine, AnswersTheTrimmedOutputOfModelsSet) {
  testing::use_stand_in_bundle();
  log::CaptureForTesting logs("info");
  auto [app, fake] = testing::FakeShell::make();
  const auto answer = dispatch_and_wait(app, "switch_model", R"({"modelId": "anthropic/claude-opus-4-5"})");
  ASSERT_TRUE(answer.ok) << answer.error;
  // According to the test's name, the reply is the command's output with surrounding whitespace
  // trimmed.
  EXPECT_EQ(answer.value, "Default model set to anthropic/claude-opus-4-5");
  // The interface changed the configuration itself.
  EXPECT_EQ(stored()["agents"]["defaults"]["model"]["primary"], "anthropic/claude-opus-4-5");
  EXPECT_TRUE(logs.contains("[切换模型] 通过 CLI 切换模型: anthropic/claude-opus-4-5"));
  EXPECT_TRUE(logs.contains("[切换模型] ✓ 模型已切换: Default model set to anthropic/claude-opus-4-5"));

  testing::write_scenarios(R"({"cli": [{"match": ["models", "set"], "stdout": ""}]})");
  const auto silent = dispatch_and_wait(app, "switch_model", R"({"modelId": "openai/gpt-4o"})");
  ASSERT_TRUE(silent.ok) << silent.error;
  EXPECT_EQ(silent.value, "");
}

TEST(SwitchModelThroughTheCommandLine, FailuresAnswerTheRunsErrorText) {
  testing::use_stand_in_bundle();
  log::CaptureForTesting logs("info");
  auto [app, fake] = testing::FakeShell::make();
  // Exit code 3 makes the run fail, and recording is on so that command lines are saved for
  // read_recording.
  testing::write_scenarios(
      R"({"record": true, "cli": [{"match": ["models", "set"], "exitCode": 3, "stdout": "out", "stderr": "bad model\n"}]})");
  const auto failed = dispatch_and_wait(app, "switch_model", R"({"modelId": "x/y"})");
  ASSERT_FALSE(failed.ok);
  // The error joins stdout and stderr with a newline, and the trailing newline of stderr is
  // dropped.
  EXPECT_EQ(failed.error, "切换模型失败: out\nbad model");
  EXPECT_TRUE(logs.contains("[切换模型] ✗ 切换失败: out\nbad model"));

  // An id that could read as an option never reaches a command line.
  std::filesystem::remove(testing::state_dir() / "stand-in-record-cli.json");
  const auto option = dispatch_and_wait(app, "switch_model", R"({"modelId": "--help"})");
  ASSERT_FALSE(option.ok);
  EXPECT_EQ(option.error, "切换模型失败: 模型 ID不能以 \"-\" 开头: --help");
  EXPECT_EQ(testing::read_recording("cli"), "");

  // Without the bundle directory variable, the built-in command line is reported as unavailable
  // instead of being run.
  testing::unset_env("BRIMVALE_GATEWAY_BUNDLE_DIR");
  const auto missing = dispatch_and_wait(app, "switch_model", R"({"modelId": "x/y"})");
  EXPECT_EQ(missing.error, "切换模型失败: 内置 brimvale 不可用，请重新安装应用");
}

// Each row carries a models value that argument decoding refuses: a duplicated field, a float
// where a u32 is expected, a record array of the wrong length, or a map where a sequence is
// expected. The reason is appended to a fixed prefix that names the argument and the command.
TEST(ProvidersThroughDispatch, BadModelsAreRefusedBeforeTheBodyRuns) {
  log::CaptureForTesting logs("info");
  auto [app, fake] = testing::FakeShell::make();
  // The other required arguments are shared by every row, and only the models text varies.
  const std::string base = R"("providerName": "p", "baseUrl": "u", "apiType": "a", )";
  const std::vector<std::pair<std::string, std::string>> rows{
      {R"("models": [{"id": "m", "name": "n", "id": "m"}])", "duplicate field `id`"},
      {R"("models": [{"id": "m", "name": "n", "contextWindow": 200000.0}])",
       "invalid type: floating point `200000.0`, expected u32"},
      {R"("models": [["m"]])", "invalid length 1, expected struct ModelConfig with 8 elements"},
      {R"("models": {"id": "m"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [models, reason] : rows) {
    const auto answer = dispatch_and_wait(app, "save_provider", "{" + base + models + "}");
    ASSERT_FALSE(answer.ok) << models;
    EXPECT_EQ(answer.error, "invalid args `models` for command `save_provider`: " + reason);
  }
  // No config file and no save-provider log line show that the command body never ran.
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_FALSE(logs.contains_fragment("[保存 Provider]"));
}

TEST(ProvidersThroughDispatch, SavedProviderReadsBackMaskedInTheOverview) {
  auto [app, fake] = testing::FakeShell::make();
  const auto saved = dispatch_and_wait(app, "save_provider", R"({
      "providerName": "openrouter", "baseUrl": "https://openrouter.example/api/v1", "apiKey": "sk-or-0123456789abcdef",
      "apiType": "openai-completions",
      "models": [{"id": "anthropic/claude-opus-4-5", "name": "Claude Opus 4.5", "contextWindow": 200000,
                  "maxTokens": 8192, "cost": [1, 2]}]})");
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value, "Provider openrouter 已保存");
  // Sets the primary model by its full id, the provider name followed by "/" and the model id.
  // This is why is_primary reads true in the overview.
  ASSERT_TRUE(dispatch_and_wait(app, "set_primary_model", R"({"modelId": "openrouter/anthropic/claude-opus-4-5"})").ok);

  const auto overview = dispatch_and_wait(app, "get_ai_config");
  ASSERT_TRUE(overview.ok) << overview.error;
  // The key "sk-or-0123456789abcdef" is masked to its first four and last four characters,
  // "sk-o...cdef". The cost pair [1, 2] becomes input 1.0 and output 2.0, with both cache costs
  // 0.0, and fields left unset read as null or [].
  EXPECT_EQ(overview.value.dump(),
            R"({"primary_model":"openrouter/anthropic/claude-opus-4-5","configured_providers":[{"name":"openrouter",)"
            R"("base_url":"https://openrouter.example/api/v1","api_type":"openai-completions","api_key_masked":"sk-o...cdef",)"
            R"("has_api_key":true,"models":[{"full_id":"openrouter/anthropic/claude-opus-4-5","id":"anthropic/claude-opus-4-5",)"
            R"("name":"Claude Opus 4.5","api_type":null,"input":[],"context_window":200000,"max_tokens":8192,"reasoning":null,)"
            R"("cost":{"input":1.0,"output":2.0,"cacheRead":0.0,"cacheWrite":0.0},"is_primary":true}]}],)"
            R"("available_models":["openrouter/anthropic/claude-opus-4-5"]})");

  const auto deleted = dispatch_and_wait(app, "delete_provider", R"({"providerName": "openrouter"})");
  ASSERT_TRUE(deleted.ok) << deleted.error;
  // Deleting the only provider also leaves no primary model and no available models.
  EXPECT_EQ(dispatch_and_wait(app, "get_ai_config").value.dump(),
            R"({"primary_model":null,"configured_providers":[],"available_models":[]})");
}

// Each row breaks the channel record in one way: a missing config, enabled given as a string, a
// duplicated id, config given as an array, a bare string, an array of 3 or 5 members, or an
// integer channel_type. Each is refused with the decoder's reason.
TEST(ChannelsThroughDispatch, TheChannelRecordIsCheckedBeforeTheBodyRuns) {
  auto [app, fake] = testing::FakeShell::make();
  const std::vector<std::pair<std::string, std::string>> rows{
      {R"({"channel": {"id": "telegram", "channel_type": "telegram", "enabled": true}})", "missing field `config`"},
      {R"({"channel": {"id": "telegram", "channel_type": "telegram", "enabled": "yes", "config": {}}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"channel": {"id": "a", "id": "b", "channel_type": "telegram", "enabled": true, "config": {}}})",
       "duplicate field `id`"},
      {R"({"channel": {"id": "telegram", "channel_type": "telegram", "enabled": true, "config": []}})",
       "invalid type: sequence, expected a map"},
      {R"({"channel": "telegram"})", "invalid type: string \"telegram\", expected struct ChannelConfig"},
      {R"({"channel": ["telegram", "telegram", true]})",
       "invalid length 3, expected struct ChannelConfig with 4 elements"},
      {R"({"channel": ["telegram", "telegram", true, {}, 5]})", "invalid length 5, expected fewer elements in array"},
      {R"({"channel": ["telegram", 5, true, {}]})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [arguments, reason] : rows) {
    const auto answer = dispatch_and_wait(app, "save_channel_config", arguments);
    ASSERT_FALSE(answer.ok) << arguments;
    EXPECT_EQ(answer.error, "invalid args `channel` for command `save_channel_config`: " + reason);
  }
  // The unknown member "extra" is accepted. Inside config, the later "token" value wins, and " 42
  // " for testChannelId is read back trimmed to "42".
  const auto saved = dispatch_and_wait(
      app, "save_channel_config",
      R"({"channel": {"id": "discord", "channel_type": "discord", "enabled": false, "extra": 1,
                      "config": {"token": "t", "testChannelId": " 42 ", "token": "t2"}}})");
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value, "discord 配置已保存");
  const auto channels = dispatch_and_wait(app, "get_channels_config");
  ASSERT_TRUE(channels.ok) << channels.error;
  // The entry at index 1 of the channel list is expected to be the discord record.
  EXPECT_EQ(channels.value[1].dump(),
            R"({"id":"discord","channel_type":"discord","enabled":true,"config":{"testChannelId":"42","token":"t2"}})");
  EXPECT_EQ(dispatch_and_wait(app, "clear_channel_config", R"({"channelId": "discord"})").value, "discord 配置已清空");
  // Clearing leaves the channel in the list with an empty config object.
  EXPECT_EQ(dispatch_and_wait(app, "get_channels_config").value[1]["config"], nlohmann::ordered_json::object());

  // The record as the array of its four members; a repeated record whose
  // later value replaced one that named a member twice.
  const auto as_array =
      dispatch_and_wait(app, "save_channel_config", R"({"channel": ["slack", "slack", false, {"botToken": "x"}]})");
  EXPECT_EQ(as_array.value, "slack 配置已保存") << as_array.error;
  const auto replaced = dispatch_and_wait(app, "save_channel_config", R"({"channel": {"id": "a", "id": "b"},
      "channel": {"id": "whatsapp", "channel_type": "whatsapp", "enabled": true, "config": {}}})");
  EXPECT_EQ(replaced.value, "whatsapp 配置已保存") << replaced.error;
  // Only the two channels saved after the clear remain in the stored file, and discord is absent.
  EXPECT_EQ(stored()["channels"], json::parse(R"({"slack": {"botToken": "x", "enabled": true},
                                                  "whatsapp": {"enabled": true}})"));
}

}  // namespace
}  // namespace brimvale::config
