#include "commands/config/channels.h"

#include <gtest/gtest.h>

#include "support/json_file.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

using Json = nlohmann::json;

using testing::state_dir;
std::filesystem::path config_file() { return state_dir() / "brimvale.json"; }
std::filesystem::path env_file() { return state_dir() / "env"; }

Json stored() {
  auto parsed = json_file::parse(testing::read_text_file(config_file()));
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : Json();
}

ChannelConfig channel(std::string id, Json config, bool enabled = true) {
  return ChannelConfig{id, id, enabled, std::move(config)};
}

const ChannelConfig* find(const std::vector<ChannelConfig>& channels, std::string_view id) {
  for (const auto& c : channels) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

TEST(ChannelsRead, NineChannelsInTableOrderWithNothingStored) {
  log::CaptureForTesting logs("info");
  auto channels = get_channels_config();
  ASSERT_TRUE(channels.ok()) << channels.error();
  std::vector<std::string> ids;
  for (const auto& c : *channels) {
    ids.push_back(c.id);
    EXPECT_EQ(c.channel_type, c.id);
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.config, Json::object());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"telegram", "discord", "slack", "feishu", "whatsapp", "imessage", "wecom",
                                           "dingtalk", "qqbot"}));
  EXPECT_EQ(nlohmann::ordered_json((*channels)[0]).dump(),
            R"({"id":"telegram","channel_type":"telegram","enabled":false,"config":{}})");
  EXPECT_TRUE(logs.contains("[渠道配置] ✓ 返回 9 个渠道配置"));
}

TEST(ChannelsRead, StoredSettingsAndTestTargetsAsThePageSeesThem) {
  testing::write_text_file(env_file(), "export BRIMVALE_TELEGRAM_USERID=\"42\"\nBRIMVALE_FEISHU_TESTCHATID=oc_1\n"
                                       "BRIMVALE_WECOM_USERID=ignored\n");
  testing::write_text_file(config_file(), R"({"channels": {
    "telegram": {"enabled": true, "botToken": "x", "userId": "stale", "allowFrom": [123, "abc", 1.5, true, -7, 18446744073709551615]},
    "discord": {"botToken": "a"},
    "slack": {"botToken": "a", "token": "b", "groupAllowFrom": "kept as is"},
    "feishu": {"enabled": true},
    "whatsapp": {"enabled": false, "allowFrom": []},
    "signal": {"token": "not a known channel"}
  }})");
  auto channels = get_channels_config();
  ASSERT_TRUE(channels.ok()) << channels.error();
  EXPECT_EQ(channels->size(), 9u);
  const auto* telegram = find(*channels, "telegram");
  EXPECT_TRUE(telegram->enabled);
  EXPECT_EQ(telegram->config, Json::parse(R"({"botToken": "x", "allowFrom": "123, abc, -7", "userId": "42"})"));
  const auto* discord = find(*channels, "discord");
  EXPECT_EQ(discord->config, Json::parse(R"({"token": "a"})"));
  EXPECT_TRUE(discord->enabled);
  // Only discord's older member name is translated.
  EXPECT_EQ(find(*channels, "slack")->config,
            Json::parse(R"({"botToken": "a", "token": "b", "groupAllowFrom": "kept as is"})"));
  const auto* feishu = find(*channels, "feishu");
  EXPECT_FALSE(feishu->enabled);
  EXPECT_EQ(feishu->config, Json::parse(R"({"testChatId": "oc_1"})"));
  const auto* whatsapp = find(*channels, "whatsapp");
  EXPECT_FALSE(whatsapp->enabled);
  EXPECT_EQ(whatsapp->config, Json::parse(R"({"allowFrom": ""})"));
  EXPECT_EQ(find(*channels, "wecom")->config, Json::object());
}

TEST(ChannelsRead, BrokenDocumentAnswersTheReadError) {
  testing::write_text_file(config_file(), "[");
  auto channels = get_channels_config();
  ASSERT_FALSE(channels.ok());
  EXPECT_TRUE(channels.error().starts_with("解析配置文件失败: "));
}

TEST(ChannelsSave, SettingsGoToTheDocumentAndTestTargetsToTheEnvFile) {
  log::CaptureForTesting logs("info");
  auto answer = save_channel_config(
      channel("telegram", Json{{"botToken", "t"}, {"userId", " 42 "}, {"allowFrom", "a, ,b"}}, false));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "telegram 配置已保存");
  EXPECT_EQ(testing::read_text_file(env_file()), "export BRIMVALE_TELEGRAM_USERID=\"42\"");
  EXPECT_EQ(stored(), Json::parse(R"({"channels": {"telegram": {"allowFrom": ["a", "b"], "botToken": "t", "enabled": true}},
                                      "plugins": {"entries": {"telegram": {"enabled": true}}}})"));
  EXPECT_TRUE(logs.contains("[保存渠道配置] 保存渠道配置: telegram (telegram)"));
  EXPECT_TRUE(logs.contains("[保存渠道配置] ✓ telegram 配置保存成功"));
}

TEST(ChannelsSave, MembersThePageCarriedBackKeepTheirLargeIntegers) {
  testing::write_text_file(config_file(), R"({"channels": {"discord": {"token": "t", "guildId": 123456789012345678,
      "guilds": {"g": {"users": [987654321098765432]}}}}})");
  // The page's copy: the token changed, the numbers rounded to doubles.
  ASSERT_TRUE(save_channel_config(channel("discord", Json::parse(R"({"token": "t2", "guildId": 123456789012345680,
      "guilds": {"g": {"users": [987654321098765400]}}})"))).ok());
  const std::string text = testing::read_text_file(config_file());
  EXPECT_NE(text.find("\"guildId\": 123456789012345678"), std::string::npos) << text;
  EXPECT_NE(text.find("987654321098765432"), std::string::npos) << text;
  EXPECT_NE(text.find("\"token\": \"t2\""), std::string::npos) << text;
}

TEST(ChannelsSave, FixturesOfTheEditor) {
  struct Row {
    const char* name;
    std::string stored_document;
    std::string env_before;
    ChannelConfig saved;
    std::string expected_document;
    std::string expected_env;
  };
  const std::vector<Row> rows{
      {"an empty test target removes its entry and an empty channel goes",
       R"({"channels": {"telegram": {"botToken": "t", "enabled": true}}, "plugins": {"entries": {"telegram": {"enabled": true}, "slack": {"enabled": true}}}})",
       "A=1\nexport BRIMVALE_TELEGRAM_USERID=\"42\"", channel("telegram", Json{{"userId", ""}}),
       R"({"channels": {}, "plugins": {"entries": {"slack": {"enabled": true}}}})", "A=1"},
      {"a test target that is not a text leaves the env file alone", "{}", "export BRIMVALE_TELEGRAM_USERID=\"42\"",
       channel("telegram", Json{{"userId", 42}, {"botToken", "t"}}),
       R"({"channels": {"telegram": {"botToken": "t", "enabled": true}}, "plugins": {"entries": {"telegram": {"enabled": true}}}})",
       "export BRIMVALE_TELEGRAM_USERID=\"42\""},
      {"whatsapp runs without settings", "{}", "", channel("whatsapp", Json::object()),
       R"({"channels": {"whatsapp": {"enabled": true}}, "plugins": {"entries": {"whatsapp": {"enabled": true}}}})", ""},
      {"the page's enabled flag does not decide", "{}", "", channel("slack", Json{{"botToken", "b"}}, false),
       R"({"channels": {"slack": {"botToken": "b", "enabled": true}}, "plugins": {"entries": {"slack": {"enabled": true}}}})",
       ""},
      {"a richer plugin entry is replaced",
       R"({"plugins": {"entries": {"slack": {"enabled": false, "config": {"x": 1}}}}})", "",
       channel("slack", Json{{"botToken", "b"}, {"allowFrom", 5}, {"groupAllowFrom", Json::array({"x", 1})}}),
       R"({"channels": {"slack": {"allowFrom": [], "botToken": "b", "enabled": true, "groupAllowFrom": ["x", 1]}}, "plugins": {"entries": {"slack": {"enabled": true}}}})",
       ""},
      {"discord's older token name goes once the page saves it back",
       R"({"channels": {"discord": {"botToken": "a", "guild": "g"}}})", "",
       channel("discord", Json{{"token", "a"}, {"guild", "g"}, {"testChannelId", "c1"}}),
       R"({"channels": {"discord": {"enabled": true, "guild": "g", "token": "a"}}, "plugins": {"entries": {"discord": {"enabled": true}}}})",
       "export BRIMVALE_DISCORD_TESTCHANNELID=\"c1\""},
      {"null places become objects", R"({"channels": null, "plugins": {"entries": null}})", "",
       channel("qqbot", Json{{"appId", "1"}}),
       R"({"channels": {"qqbot": {"appId": "1", "enabled": true}}, "plugins": {"entries": {"qqbot": {"enabled": true}}}})",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(env_file());
    if (!row.env_before.empty()) testing::write_text_file(env_file(), row.env_before);
    testing::write_text_file(config_file(), row.stored_document);
    auto answer = save_channel_config(row.saved);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(stored(), Json::parse(row.expected_document));
    EXPECT_EQ(testing::read_text_file(env_file()), row.expected_env);
  }
}

TEST(ChannelsSave, AFailedEnvWriteEndsTheSaveAndKeepsEarlierEnvWrites) {
  log::CaptureForTesting logs("info");
  const std::string document = R"({"gateway": {"mode": "local"}})";
  testing::write_text_file(config_file(), document);
  // Members are handled in key order: testChatId is written before userId fails.
  auto answer = save_channel_config(channel("telegram", Json{{"botToken", "t"}, {"testChatId", "c9"}, {"userId", "4\n2"}}));
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("测试目标 userId 写入环境文件失败: ")) << answer.error();
  EXPECT_EQ(testing::read_text_file(config_file()), document);
  EXPECT_EQ(testing::read_text_file(env_file()), "export BRIMVALE_TELEGRAM_TESTCHATID=\"c9\"");
  EXPECT_TRUE(logs.contains_fragment("[保存渠道配置] ✗ 保存失败: 测试目标 userId"));

  // A channel id that cannot form an env key is refused the same way.
  auto odd = save_channel_config(channel("my-chat", Json{{"userId", "1"}, {"token", "t"}}));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(testing::read_text_file(config_file()), document);
}

TEST(ChannelsEnvKeys, TakeTheUnicodeUpperCaseMapping) {
  struct Case {
    const char* channel_id;
    const char* key;
    const char* env_key;
  };
  const Case cases[] = {
      {"telegram", "userId", "BRIMVALE_TELEGRAM_USERID"},
      {"feishu", "testChatId", "BRIMVALE_FEISHU_TESTCHATID"},
      {"\u017Flack", "testChannelId", "BRIMVALE_SLACK_TESTCHANNELID"},  // long s
      {"d\u0131scord", "testChannelId", "BRIMVALE_DISCORD_TESTCHANNELID"},  // dotless i
      {"stra\u00DFe", "userId", "BRIMVALE_STRASSE_USERID"},
      {"\u00E9t\u00E9", "userId", "BRIMVALE_\u00C9T\u00C9_USERID"},  // not ASCII: the env file refuses it
  };
  for (const auto& c : cases) EXPECT_EQ(channel_env_key(c.channel_id, c.key), c.env_key) << c.channel_id;

  // A mapping that ends in ASCII reaches the env file under its ASCII name,
  // for saving and for clearing alike.
  testing::write_text_file(config_file(), "{}");
  ASSERT_TRUE(save_channel_config(channel("\u017Flack", Json{{"testChannelId", "c1"}, {"botToken", "b"}})).ok());
  EXPECT_EQ(testing::read_text_file(env_file()), "export BRIMVALE_SLACK_TESTCHANNELID=\"c1\"");
  ASSERT_TRUE(clear_channel_config("\u017Flack").ok());
  EXPECT_EQ(testing::read_text_file(env_file()), "");
}

TEST(ChannelsSave, PlacesOfAnotherTypeAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {R"({"channels": "x"})", "channels 不是对象"},
      {R"({"plugins": []})", "plugins 不是对象"},
      {R"({"plugins": {"entries": 1}})", "plugins.entries 不是对象"},
      {R"(7)", "配置格式无效：必须是 JSON 对象"},
  };
  for (const auto& [text, error] : rows) {
    std::filesystem::remove(env_file());
    testing::write_text_file(config_file(), text);
    auto answer = save_channel_config(channel("telegram", Json{{"userId", "1"}, {"token", "t"}}));
    ASSERT_FALSE(answer.ok()) << text;
    EXPECT_EQ(answer.error(), error);
    EXPECT_EQ(testing::read_text_file(config_file()), text);
    EXPECT_FALSE(std::filesystem::exists(env_file()));
  }
}

TEST(ChannelsClear, RemovesBothEntriesAndAllThreeTestTargets) {
  log::CaptureForTesting logs("info");
  testing::write_text_file(env_file(), "export BRIMVALE_QQBOT_USERID=\"1\"\nBRIMVALE_QQBOT_TESTCHATID=2\n"
                                       "BRIMVALE_QQBOT_TESTCHANNELID=3\nBRIMVALE_SLACK_TESTCHANNELID=4");
  testing::write_text_file(config_file(), R"({"channels": {"qqbot": {"appId": "1"}, "slack": {"botToken": "b"}},
                                             "plugins": {"entries": {"qqbot": {"enabled": true}}}})");
  auto answer = clear_channel_config("qqbot");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "qqbot 配置已清空");
  EXPECT_EQ(stored(), Json::parse(R"({"channels": {"slack": {"botToken": "b"}}, "plugins": {"entries": {}}})"));
  EXPECT_EQ(testing::read_text_file(env_file()), "BRIMVALE_SLACK_TESTCHANNELID=4");
  EXPECT_TRUE(logs.contains("[清空渠道配置] 已从 channels 中删除: qqbot"));
  EXPECT_TRUE(logs.contains("[清空渠道配置] 已从 plugins.entries 中删除: qqbot"));
  EXPECT_TRUE(logs.contains("[清空渠道配置] ✓ qqbot 配置已清空"));
}

TEST(ChannelsClear, WithoutChannelsItStillClearsTheEnvAndRewritesTheDocument) {
  log::CaptureForTesting logs("info");
  testing::write_text_file(env_file(), "export BRIMVALE_TELEGRAM_USERID=\"42\"");
  testing::write_text_file(config_file(), R"({"gateway":{"mode":"local"}})");
  ASSERT_EQ(*clear_channel_config("telegram"), "telegram 配置已清空");
  EXPECT_EQ(testing::read_text_file(config_file()), "{\n  \"gateway\": {\n    \"mode\": \"local\"\n  }\n}");
  EXPECT_EQ(testing::read_text_file(env_file()), "");
  EXPECT_FALSE(logs.contains_fragment("中删除"));
}

TEST(ChannelsClear, AnEnvFileThatCannotBeRewrittenKeepsTheDocument) {
  const std::string invalid_utf8 = "BRIMVALE_TELEGRAM_USERID=\xff\xfe";
  testing::write_text_file(env_file(), invalid_utf8);
  const std::string document = R"({"channels": {"telegram": {"botToken": "t"}}})";
  testing::write_text_file(config_file(), document);
  auto answer = clear_channel_config("telegram");
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("测试目标 BRIMVALE_TELEGRAM_USERID 无法从环境文件删除: ")) << answer.error();
  EXPECT_EQ(testing::read_text_file(config_file()), document);
  EXPECT_EQ(testing::read_text_file(env_file()), invalid_utf8);
}

}  // namespace
}  // namespace brimvale::config
