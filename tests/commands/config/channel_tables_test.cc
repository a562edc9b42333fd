#include "commands/config/channel_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimvale::config {
namespace {

TEST(ChannelTables, KnownChannelsInTheirFixedOrderWithTestKeys) {
  std::vector<std::string> rows;
  for (const KnownChannel& channel : known_channels()) {
    EXPECT_EQ(channel.id, channel.channel_type);
    std::string row(channel.id);
    for (std::string_view key : channel.test_keys) row += ":" + std::string(key);
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"telegram:userId", "discord:testChannelId", "slack:testChannelId",
                                            "feishu:testChatId", "whatsapp", "imessage", "wecom", "dingtalk",
                                            "qqbot"}));
  ASSERT_NE(find_known_channel("feishu"), nullptr);
  EXPECT_EQ(find_known_channel("signal"), nullptr);
}

TEST(ChannelTables, BuiltinPluginsAreTwentyThreeInOrder) {
  const auto plugins = builtin_channel_plugins();
  ASSERT_EQ(plugins.size(), 23u);
  EXPECT_EQ(plugins.front(), "telegram");
  EXPECT_EQ(plugins[9], "signal");
  EXPECT_EQ(plugins.back(), "nextcloud-talk");
}

TEST(ChannelTables, KeyTestsAreExactAndCaseSensitive) {
  EXPECT_TRUE(is_test_target_key("userId"));
  EXPECT_TRUE(is_test_target_key("testChatId"));
  EXPECT_TRUE(is_test_target_key("testChannelId"));
  EXPECT_FALSE(is_test_target_key("userid"));
  EXPECT_FALSE(is_test_target_key("enabled"));
  EXPECT_TRUE(channel_needs_no_credentials("whatsapp"));
  EXPECT_TRUE(channel_needs_no_credentials("imessage"));
  EXPECT_FALSE(channel_needs_no_credentials("WhatsApp"));
  EXPECT_FALSE(channel_needs_no_credentials("telegram"));
}

TEST(ChannelTables, ChannelsMemberOnlyOfAnObjectDocument) {
  Json document = Json::parse(R"({"channels": "odd"})");
  ASSERT_NE(get_channels_mut(document), nullptr);
  EXPECT_EQ(*get_channels_mut(document), "odd");
  Json no_channels = Json::object();
  EXPECT_EQ(get_channels_mut(no_channels), nullptr);
  Json array = Json::array({1});
  EXPECT_EQ(get_channels_mut(array), nullptr);
}

struct ValueCase {
  const char* name;
  const char* value;
  bool meaningful;
  bool empty;
};

TEST(ChannelTables, MeaningfulAndEmptyValues) {
  const ValueCase cases[] = {
      {"null", "null", false, true},
      {"true", "true", true, false},
      {"false is neither", "false", false, false},
      {"zero counts", "0", true, false},
      {"double", "1.5", true, false},
      {"empty string", R"("")", false, true},
      {"ideographic space only", "\"\u3000 \\t\"", false, true},
      {"nel only", "\"\u0085\"", false, true},
      {"text", R"(" x ")", true, false},
      {"empty array", "[]", false, true},
      {"array of blanks", R"(["", null, " "])", false, true},
      {"array with false", "[false]", false, false},
      {"array with text", R"(["", "a"])", true, false},
      {"empty object", "{}", false, true},
      {"only enabled", R"({"enabled": true})", false, true},
      {"only test target", R"({"enabled": true, "userId": "42"})", false, true},
      {"nested setting", R"({"a": {"b": [0]}})", true, false},
      {"false member", R"({"dmPolicy": false})", false, false},
  };
  for (const ValueCase& row : cases) {
    const Json value = Json::parse(row.value);
    EXPECT_EQ(has_meaningful_value(value), row.meaningful) << row.name;
    EXPECT_EQ(is_empty_config_value(value), row.empty) << row.name;
  }
}

struct PruneCase {
  const char* name;
  const char* before;
  const char* after;
  std::size_t changes;
};

TEST(ChannelTables, PruneEmptyValues) {
  const PruneCase cases[] = {
      {"number untouched", "7", "7", 0},
      {"string trimmed", R"("  a b ")", R"("a b")", 1},
      {"clean string", R"("ab")", R"("ab")", 0},
      {"array drops blanks after trimming", R"([" a", "  ", null, false])", R"(["a", false])", 4},
      {"token trimmed, blank test key trimmed then removed",
       R"({"token": " t ", "testChannelId": "   ", "enabled": true})", R"({"token": "t", "enabled": true})", 3},
      {"enabled stays whatever it holds", R"({"enabled": null, "appId": ""})", R"({"enabled": null})", 1},
      {"nested empties go", R"({"a": {"b": {"c": ""}}, "d": 1})", R"({"d": 1})", 3},
      {"order kept", R"([3, "", 1, 2])", "[3, 1, 2]", 1},
  };
  for (const PruneCase& row : cases) {
    Json value = Json::parse(row.before);
    EXPECT_EQ(prune_empty_values(value), row.changes) << row.name;
    EXPECT_EQ(value, Json::parse(row.after)) << row.name;
  }
}

}  // namespace
}  // namespace brimvale::config
