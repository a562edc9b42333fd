/*
 * Tests prepare_config_for_start, which reads brimvale.json and rewrites it only when it changed
 * something. It removes empty or malformed channel entries and trims or drops bad channel values,
 * fills plugins.entries with every builtin channel plugin, and sets update.checkOnStart and
 * update.auto.enabled to false. settled_document builds a document that needs none of this but for
 * the channels given. store writes a document to disk, so each test can compare the file text
 * before and after to tell whether a write happened. On error the file must stay byte for byte as
 * it was.
 */
#include "commands/config/config_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "commands/config/channel_tables.h"
#include "support/json_file.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::config {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::write_text_file;

// A document that needs no repair but for the `channels` given.
Json settled_document(const char* channels_json) {
  // One enabled entry per builtin channel plugin, so the plugin step finds nothing missing.
  Json entries = Json::object();
  for (std::string_view id : builtin_channel_plugins()) entries[std::string(id)] = {{"enabled", true}};
  Json document = {{"plugins", {{"entries", entries}}},
                   {"update", {{"checkOnStart", false}, {"auto", {{"enabled", false}}}}}};
  // A null channels_json leaves channels out of the document.
  if (channels_json) document["channels"] = Json::parse(channels_json);
  return document;
}

// Writes the document pretty-printed to config_path(), the file the repair reads.
void store(const Json& document) { write_text_file(config_path(), *json_file::render_pretty(document)); }

// One channels case: the stored channels, the channels expected afterwards, how many fixes the
// repair reports, and a log line that must appear.
struct ChannelFixture {
  const char* name;
  const char* channels;
  const char* channels_after;
  int count;                  // 0: no count line and no write
  const char* expected_line;  // a log line that must appear, or null
};

// A nonzero count must be logged in the count line together with the plugin-entries write; a count
// of 0 means the file text is unchanged and no count line is logged.
TEST(ConfigRepair, ChannelFixtures) {
  const ChannelFixture fixtures[] = {
      {"only enabled is removed", R"({"telegram": {"enabled": true}})", "{}", 1,
       "[配置初始化] 移除空的 channels.telegram 占位配置，避免历史残留阻塞启动"},
      {"empty whatsapp stays", R"({"whatsapp": {}})", R"({"whatsapp": {}})", 0,
       "[配置初始化] 保留空的 channels.whatsapp 占位对象，维持渠道默认运行语义"},
      {"malformed slack is removed", R"({"slack": "xoxb"})", "{}", 1,
       "[配置初始化] 移除畸形的 channels.slack 配置（必须为对象）"},
      {"discord trimmed, blank test key removed", R"({"discord": {"token": "  abc  ", "testChannelId": "   "}})",
       R"({"discord": {"token": "abc"}})", 3, nullptr},
      {"telegram with only a test target is empty", R"({"telegram": {"enabled": true, "userId": "42"}})", "{}", 1,
       nullptr},
      {"feishu disabled with a blank id", R"({"feishu": {"enabled": false, "appId": ""}})", "{}", 2, nullptr},
      {"wecom key of 42 bytes goes", R"({"wecom": {"token": "t", "encodingAesKey": "0123456789012345678901234567890123456789AB"}})",
       R"({"wecom": {"token": "t"}})", 1,
       "[配置初始化] 移除无效的 channels.wecom.encodingAesKey，避免启动校验失败"},
      {"wecom key of 43 bytes stays",
       R"({"wecom": {"token": "t", "encodingAesKey": "0123456789012345678901234567890123456789ABC"}})",
       R"({"wecom": {"token": "t", "encodingAesKey": "0123456789012345678901234567890123456789ABC"}})", 0, nullptr},
      {"wecom key of 43 bytes after trimming stays",
       R"({"wecom": {"token": "t", "encodingAesKey": " 0123456789012345678901234567890123456789ABC "}})",
       R"({"wecom": {"token": "t", "encodingAesKey": "0123456789012345678901234567890123456789ABC"}})", 1, nullptr},
      {"wecom key that is not a string stays", R"({"wecom": {"token": "t", "encodingAesKey": 7}})",
       R"({"wecom": {"token": "t", "encodingAesKey": 7}})", 0, nullptr},
      {"unknown channel left alone", R"({"signal": {}, "custom": ""})", R"({"signal": {}, "custom": ""})", 0, nullptr},
      {"meaningful channel untouched", R"({"telegram": {"enabled": true, "botToken": "1:x"}})",
       R"({"telegram": {"enabled": true, "botToken": "1:x"}})", 0, nullptr},
      {"several at once", R"({"slack": 1, "qqbot": {"appId": ""}, "imessage": {"enabled": true}})",
       R"({"imessage": {"enabled": true}})", 3, nullptr},
  };
  // Each fixture starts from an emptied state directory with only its own document.
  for (const ChannelFixture& row : fixtures) {
    fs::remove_all(testing::state_dir());
    const Json stored = settled_document(row.channels);
    store(stored);
    const std::string before = read_text_file(config_path());
    log::CaptureForTesting capture;
    ASSERT_TRUE(prepare_config_for_start().ok()) << row.name;
    EXPECT_EQ((*read_config())["channels"], Json::parse(row.channels_after)) << row.name;
    const std::string count_line = "[配置初始化] 已修复 " + std::to_string(row.count) + " 个启动前无效渠道配置";
    // No fix means no write: the text is byte-identical and only the all-plugins-present message
    // is logged.
    if (row.count == 0) {
      EXPECT_EQ(read_text_file(config_path()), before) << row.name << ": not written";
      EXPECT_TRUE(capture.contains("[插件初始化] 所有内置渠道插件已在配置中")) << row.name;
      EXPECT_FALSE(capture.contains_fragment("[配置初始化] 已修复")) << row.name;
    } else {
      EXPECT_TRUE(capture.contains(count_line)) << row.name;
      EXPECT_TRUE(capture.contains("[插件初始化] 已为内置渠道插件预写 plugins.entries")) << row.name;
    }
    if (row.expected_line) {
      EXPECT_TRUE(capture.contains(row.expected_line)) << row.name;
    }
  }
}

// Present plugin entries keep their value, even false or null; missing ones are added as enabled,
// and update is created with both flags false.
TEST(ConfigRepair, NoPluginsAndNoUpdateAreFilledInOnceThenNothingChanges) {
  store(Json{{"plugins", {{"entries", {{"telegram", {{"enabled", false}}}, {"discord", nullptr}}}}}});
  {
    log::CaptureForTesting capture;
    ASSERT_TRUE(prepare_config_for_start().ok());
    EXPECT_TRUE(capture.contains("[配置初始化] 已禁用 Brimvale 启动时更新检查 (update.checkOnStart=false)"));
    EXPECT_TRUE(capture.contains("[配置初始化] 已禁用 Brimvale 自动更新 (update.auto.enabled=false)"));
  }
  const Json repaired = *read_config();
  const Json& entries = repaired["plugins"]["entries"];
  // 23 entries after the repair: telegram and discord kept, the rest added.
  EXPECT_EQ(entries.size(), 23u);
  EXPECT_EQ(entries["telegram"], Json({{"enabled", false}})) << "present entries keep their value";
  EXPECT_EQ(entries["discord"], nullptr);
  EXPECT_EQ(entries["nextcloud-talk"], Json({{"enabled", true}}));
  EXPECT_EQ(repaired["update"], Json::parse(R"({"checkOnStart": false, "auto": {"enabled": false}})"));

  // A second run on the repaired file changes nothing and logs exactly one message.
  const std::string text = read_text_file(config_path());
  log::CaptureForTesting capture;
  ASSERT_TRUE(prepare_config_for_start().ok());
  EXPECT_EQ(read_text_file(config_path()), text);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"[插件初始化] 所有内置渠道插件已在配置中"});
}

TEST(ConfigRepair, MissingFileIsCreated) {
  ASSERT_TRUE(prepare_config_for_start().ok());
  EXPECT_EQ((*read_config())["plugins"]["entries"].size(), 23u);
}

// checkOnStart and auto.enabled are forced to false whatever their type, auto itself is left alone
// when not an object, and other members stay.
TEST(ConfigRepair, UpdateValues) {
  const struct {
    const char* name;
    const char* update;
    const char* update_after;
  } cases[] = {
      {"string false replaced", R"({"checkOnStart": "false", "auto": {"enabled": false}})",
       R"({"checkOnStart": false, "auto": {"enabled": false}})"},
      {"auto true left alone", R"({"checkOnStart": false, "auto": true})", R"({"checkOnStart": false, "auto": true})"},
      {"auto null left alone", R"({"checkOnStart": false, "auto": null})", R"({"checkOnStart": false, "auto": null})"},
      {"other members stay", R"({"channel": "beta", "checkOnStart": 0, "auto": {"enabled": 1, "x": 2}})",
       R"({"channel": "beta", "checkOnStart": false, "auto": {"enabled": false, "x": 2}})"},
  };
  for (const auto& row : cases) {
    Json document = settled_document(nullptr);
    document["update"] = Json::parse(row.update);
    store(document);
    ASSERT_TRUE(prepare_config_for_start().ok()) << row.name;
    EXPECT_EQ((*read_config())["update"], Json::parse(row.update_after)) << row.name;
  }
}

// Each case must fail with its message and leave the file text unchanged. The first fails on
// plugins.entries even though it also holds a channel the repair would remove, so no partial
// repair is written.
TEST(ConfigRepair, ErrorsLeaveTheFileAsItWas) {
  const struct {
    const char* name;
    Json document;
    const char* error;
  } cases[] = {
      {"entries array, even after channel repairs",
       Json::parse(R"({"channels": {"telegram": {"enabled": true}}, "plugins": {"entries": []}})"),
       "plugins.entries 不是对象"},
      {"entries null", Json::parse(R"({"plugins": {"entries": null}})"), "plugins.entries 不是对象"},
      {"update string", [] {
         Json d = settled_document(nullptr);
         d["update"] = "daily";
         return d;
       }(),
       "update 不是对象"},
      {"update null", [] {
         Json d = settled_document(nullptr);
         d["update"] = nullptr;
         return d;
       }(),
       "update 不是对象"},
      {"plugins string", Json::parse(R"({"plugins": "all"})"), "plugins 不是对象"},
      {"document array", Json::parse("[1]"), "配置文档不是对象"},
  };
  for (const auto& row : cases) {
    store(row.document);
    const std::string before = read_text_file(config_path());
    auto status = prepare_config_for_start();
    ASSERT_FALSE(status.ok()) << row.name;
    EXPECT_EQ(status.error(), row.error) << row.name;
    EXPECT_EQ(read_text_file(config_path()), before) << row.name;
  }
  // Unparseable content fails with the parse-error prefix and stays as written.
  write_text_file(config_path(), "{");
  EXPECT_EQ(prepare_config_for_start().error().rfind("解析配置文件失败: ", 0), 0u);
  EXPECT_EQ(read_text_file(config_path()), "{");
}

// A file holding null is repaired into an object instead of being refused.
TEST(ConfigRepair, NullDocumentBecomesAnObject) {
  write_text_file(config_path(), "null");
  ASSERT_TRUE(prepare_config_for_start().ok());
  EXPECT_TRUE(read_config()->is_object());
}

}  // namespace
}  // namespace brimvale::config
