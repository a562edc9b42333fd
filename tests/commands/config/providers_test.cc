/*
 * Tests save_provider and delete_provider. They edit a provider under models.providers, its
 * "provider/model" entries under agents.defaults.models, the primary model and meta.lastTouchedAt.
 * The fixture fixes the wall clock, and stamp_ formats the same instant so expected documents can
 * contain the exact stamp. Each test stores a starting document, runs a call and compares the
 * parsed result. Refusals must leave the text unchanged.
 */
#include "commands/config/providers.h"

#include <gtest/gtest.h>

#include "support/json_file.h"
#include "support/log.h"
#include "support/time_format.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

std::filesystem::path config_file() { return testing::state_dir() / "brimvale.json"; }

void store(const std::string& text) { testing::write_text_file(config_file(), text); }

Json stored() {
  auto parsed = json_file::parse(testing::read_text_file(config_file()));
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : Json();
}

// A fixed wall clock, so stamps are comparable.
class ProvidersTest : public ::testing::Test {
 protected:
  // The fixed clock applies for the whole life of each test's fixture. stamp_ builds its text from
  // the same second count rather than reading the clock.
  time_format::ScopedWallClockForTesting clock_{
      [] { return time_format::WallTime(std::chrono::seconds(1'800'000'000)); }};
  const std::string stamp_ = time_format::rfc3339_utc(time_format::WallTime(std::chrono::seconds(1'800'000'000)));
};

// Only id and name are set, so the other optional members stay empty and are not written.
ModelConfig model(std::string id, std::string name) {
  ModelConfig config;
  config.id = std::move(id);
  config.name = std::move(name);
  return config;
}

TEST_F(ProvidersTest, NewProviderWithoutKeyCreatesTheSectionsItNeeds) {
  log::CaptureForTesting logs("info");
  ModelConfig gpt = model("gpt-4o", "GPT-4o");
  gpt.cost = ModelCostConfig{3, 0, 0, 0};
  // The arguments are the provider name, base URL, optional key, api type and models. With no key,
  // no apiKey member is written.
  auto answer = save_provider({"openai", "https://openai.example/v1", std::nullopt, "openai-completions", {gpt}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "Provider openai 已保存");
  EXPECT_EQ(stored(), Json::parse(R"({
    "agents": {"defaults": {"models": {"openai/gpt-4o": {}}}},
    "meta": {"lastTouchedAt": ")" + stamp_ + R"("},
    "models": {"providers": {"openai": {"api": "openai-completions", "baseUrl": "https://openai.example/v1",
      "models": [{"cost": {"cacheRead": 0.0, "cacheWrite": 0.0, "input": 3.0, "output": 0.0},
                  "id": "gpt-4o", "name": "GPT-4o"}]}}}
  })"));
  // The text check is needed because JSON comparison treats 3 and 3.0 as equal, while the file
  // must hold the cost as a floating-point number.
  EXPECT_TRUE(testing::read_text_file(config_file()).find("\"input\": 3.0") != std::string::npos);
  EXPECT_TRUE(logs.contains("[保存 Provider] 保存 Provider: openai (1 个模型)"));
  EXPECT_TRUE(logs.contains("[保存 Provider] ✓ Provider openai 保存成功"));
}

TEST_F(ProvidersTest, ANameThatCannotStandInAModelReferenceIsRefusedAndNothingWritten) {
  store("{\"models\":{}}");
  // Names containing "/" are refused, as are names with whitespace at either end, including
  // U+3000. A name that is empty or all whitespace gets the empty-name message, not the padding
  // one.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"my/prov", "供应商名称不能包含 \"/\""},
      {"/", "供应商名称不能包含 \"/\""},
      {" padded", "供应商名称首尾不能有空白字符"},
      {"padded\t", "供应商名称首尾不能有空白字符"},
      {"\u3000全角", "供应商名称首尾不能有空白字符"},
      {"", "供应商名称不能为空"},
      {" \t ", "供应商名称不能为空"},
  };
  for (const auto& [name, text] : refused) {
    const auto answer = save_provider({name, "https://p.example", std::nullopt, "openai-completions", {model("m", "M")}});
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_EQ(answer.error(), text) << name;
  }
  EXPECT_EQ(testing::read_text_file(config_file()), "{\"models\":{}}");
  // Non-ASCII text and inner spaces are allowed, and an empty model list is accepted.
  EXPECT_TRUE(save_provider({"中文-供应商 2", "https://p.example", std::nullopt, "openai-completions", {}}).ok());
}

TEST_F(ProvidersTest, StoredKeysSurviveBlankOrAbsentKeysAndNewKeysAreTakenAsSent) {
  // An absent key, or one that is all whitespace (Unicode spaces included), keeps the stored
  // apiKey object. A non-blank key is stored as sent, trailing space and all. Other provider
  // members survive every save.
  const std::vector<std::pair<std::optional<std::string>, Json>> rows{
      {std::nullopt, Json{{"ref", "vault"}}},
      {"   ", Json{{"ref", "vault"}}},
      {"\u3000\u2003", Json{{"ref", "vault"}}},
      {"sk-new ", "sk-new "},
  };
  for (const auto& [key, expected] : rows) {
    store(R"({"models": {"providers": {"p": {"apiKey": {"ref": "vault"}, "extra": 1}}}})");
    ASSERT_TRUE(save_provider({"p", "https://p.example", key, "openai-completions", {}}).ok());
    const Json provider = stored()["models"]["providers"]["p"];
    EXPECT_EQ(provider["apiKey"], expected) << key.value_or("<none>");
    EXPECT_EQ(provider["extra"], 1);
  }
}

TEST_F(ProvidersTest, ModelsMergeOntoTheStoredModelOfTheSameId) {
  // m1 keeps its stored alias, contextWindow, input and cost because the request sets none of
  // them, and only its name changes. gone is dropped with its agents entry and the primary that
  // named it, and m2 is added. Entries of other providers and the fallback member stay.
  store(R"({"models": {"providers": {"p": {"models": [
      {"id": "m1", "name": "Old", "contextWindow": 100, "alias": "x", "input": ["image"],
       "cost": {"input": 9, "output": 9, "cacheRead": 9, "cacheWrite": 9, "tier": "gold"}},
      {"id": "gone", "name": "Gone"}]}}},
    "agents": {"defaults": {"models": {"p/m1": {"alias": "kept"}, "p/gone": {}, "p-compat/x": {}, "q/y": {}},
                            "model": {"primary": "p/gone", "fallback": "q/y"}}}})");
  ModelConfig renamed = model("m1", "New");
  ModelConfig with_input = model("m2", "Two");
  with_input.input = {"text"};
  with_input.cost = ModelCostConfig{1, 2, 0, 0};
  ASSERT_TRUE(save_provider({"p", "https://p.example", std::nullopt, "anthropic-messages", {renamed, with_input}}).ok());
  const Json document = stored();
  EXPECT_EQ(document["models"]["providers"]["p"]["models"], Json::parse(R"([
    {"alias": "x", "contextWindow": 100, "id": "m1", "input": ["image"], "name": "New",
     "cost": {"input": 9, "output": 9, "cacheRead": 9, "cacheWrite": 9, "tier": "gold"}},
    {"cost": {"cacheRead": 0.0, "cacheWrite": 0.0, "input": 1.0, "output": 2.0}, "id": "m2", "input": ["text"],
     "name": "Two"}])"));
  // The provider prefix includes "/": p-compat is another provider.
  EXPECT_EQ(document["agents"]["defaults"]["models"],
            Json::parse(R"({"p/m1": {"alias": "kept"}, "p/m2": {}, "p-compat/x": {}, "q/y": {}})"));
  EXPECT_EQ(document["agents"]["defaults"]["model"], Json::parse(R"({"fallback": "q/y"})"));
}

TEST_F(ProvidersTest, ACostFromThePageReplacesTheStoredCostWhole) {
  // A cost in the request replaces the stored cost entirely, so the extra tier member is lost even
  // though other model members merge.
  store(R"({"models": {"providers": {"p": {"models": [{"id": "m", "name": "M", "cost": {"input": 9, "tier": "x"}}]}}}})");
  ModelConfig priced = model("m", "M");
  priced.cost = ModelCostConfig{3, 0, 0, 0};
  ASSERT_TRUE(save_provider({"p", "u", std::nullopt, "a", {priced}}).ok());
  EXPECT_EQ(stored()["models"]["providers"]["p"]["models"][0]["cost"],
            Json::parse(R"({"cacheRead": 0.0, "cacheWrite": 0.0, "input": 3.0, "output": 0.0})"));
}

TEST_F(ProvidersTest, SavingWithoutModelsRemovesTheProvidersEntriesAndItsPrimary) {
  store(R"({"agents": {"defaults": {"models": {"anthropic/a": {}, "anthropic/b": {}, "openai/c": {}},
                                     "model": {"primary": "anthropic/a"}}}})");
  // An empty model list removes every entry with this provider's prefix and the primary that
  // points at one, leaving model as an empty object.
  ASSERT_TRUE(save_provider({"anthropic", "u", std::nullopt, "anthropic-messages", {}}).ok());
  const Json document = stored();
  EXPECT_EQ(document["agents"]["defaults"]["models"], Json::parse(R"({"openai/c": {}})"));
  EXPECT_EQ(document["agents"]["defaults"]["model"], Json::object());
}

TEST_F(ProvidersTest, AvailableModelsOfAnotherTypeStayAsTheyAre) {
  // When agents.defaults.models is null or a string, the save still succeeds and leaves it
  // unchanged, with no entry added.
  store(R"({"agents": {"defaults": {"models": null}}})");
  ASSERT_TRUE(save_provider({"p", "u", std::nullopt, "a", {model("m", "M")}}).ok());
  EXPECT_TRUE(stored()["agents"]["defaults"]["models"].is_null());
  store(R"({"agents": {"defaults": {"models": "p/m"}}})");
  ASSERT_TRUE(save_provider({"p", "u", std::nullopt, "a", {model("m", "M")}}).ok());
  EXPECT_EQ(stored()["agents"]["defaults"]["models"], "p/m");
}

TEST_F(ProvidersTest, SectionsOfAnotherTypeAreRefusedAndTheFileIsLeftAlone) {
  // Each section on the path must be an object. The error names the first section that is not.
  const std::vector<std::pair<std::string, std::string>> rows{
      {R"([1, 2])", "配置格式无效：必须是 JSON 对象"},
      {R"({"models": "x"})", "models 不是对象"},
      {R"({"models": {"providers": []}})", "models.providers 不是对象"},
      {R"({"agents": 3})", "agents 不是对象"},
      {R"({"agents": {"defaults": true}})", "agents.defaults 不是对象"},
  };
  for (const auto& [text, error] : rows) {
    store(text);
    auto answer = save_provider({"p", "u", std::nullopt, "a", {model("m", "M")}});
    ASSERT_FALSE(answer.ok()) << text;
    EXPECT_EQ(answer.error(), error);
    EXPECT_EQ(testing::read_text_file(config_file()), text);
  }
}

TEST_F(ProvidersTest, UnreadableDocumentsAreNeverOverwritten) {
  store("{broken");
  // A file that does not parse refuses both save and delete, so its text is never replaced.
  auto saved = save_provider({"p", "u", std::nullopt, "a", {}});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("解析配置文件失败: "));
  auto deleted = delete_provider("p");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(testing::read_text_file(config_file()), "{broken");
}

TEST_F(ProvidersTest, DeleteRemovesEveryReferenceAndOnlyThat) {
  log::CaptureForTesting logs("info");
  // Only the exact "name/" prefix is removed, so the provider whose name merely starts with the
  // same letters keeps its section and model entry. Emptying the primary leaves model as {}.
  store(R"({"models": {"providers": {"openai": {"apiKey": "k"}, "openai-compat": {"apiKey": "k2"}}},
            "agents": {"defaults": {"models": {"openai/a": {}, "openai-compat/b": {}},
                                    "model": {"primary": "openai/a"}}}})");
  auto answer = delete_provider("openai");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "Provider openai 已删除");
  EXPECT_EQ(stored(), Json::parse(R"({"models": {"providers": {"openai-compat": {"apiKey": "k2"}}},
            "agents": {"defaults": {"models": {"openai-compat/b": {}}, "model": {}}},
            "meta": {"lastTouchedAt": ")" + stamp_ + R"("}})"));
  EXPECT_TRUE(logs.contains("[删除 Provider] ✓ Provider openai 已删除"));
}

TEST_F(ProvidersTest, DeletingAnUnknownProviderOnlyStampsTheDocument) {
  store(R"({"gateway": {"mode": "local"}})");
  // An unknown name still returns the deleted message, and the only change is the added meta
  // stamp.
  ASSERT_EQ(*delete_provider("nobody"), "Provider nobody 已删除");
  EXPECT_EQ(stored(), Json::parse(R"({"gateway": {"mode": "local"}, "meta": {"lastTouchedAt": ")" + stamp_ + R"("}})"));
}

}  // namespace
}  // namespace brimvale::config
