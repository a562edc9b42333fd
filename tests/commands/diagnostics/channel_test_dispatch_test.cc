// The channel test from the page's argument text to the reply, against the
// stand-in gateway's real command line: every outcome is a result record.
#include <gtest/gtest.h>

#include "dispatch_call.h"
#include "fake_shell.h"
#include "stand_in_gateway.h"
#include "support/log.h"
#include "test_environment.h"

namespace brimvale::diagnostics {
namespace {

using nlohmann::json;
using testing::dispatch_and_wait;

// Each run writes its configuration, its data and a scenario with "record" on, so every command
// line the test channel runs can be read back afterwards.
class ChannelTestAgainstStandIn : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_stand_in_bundle(); }

  // One case: configuration, stand-in data and scenario entries as JSON
  // texts (empty: none), then the test of `channel_type`.
  std::string run(const std::string& channel_type, const std::string& config, const std::string& data = "",
                  const std::string& cli_entries = "") {
    // Empty data becomes "{}", and cli_entries is pasted into the scenario's cli array as raw
    // JSON, so each entry must be a complete object.
    testing::write_text_file(testing::state_dir() / "brimvale.json", config);
    testing::write_text_file(testing::state_dir() / "stand-in-data.json", data.empty() ? "{}" : data);
    testing::write_scenarios(R"j({"record": true, "cli": [)j" + cli_entries + "]}");
    const auto answer = dispatch_and_wait(app(), "test_channel", json{{"channelType", channel_type}}.dump());
    // Every outcome, including failures, arrives as ok with a result record. The returned text is
    // the compact dump that the rows compare.
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value.dump();
  }

  std::pair<shell::AppHandle, std::shared_ptr<testing::FakeShell>> shell_ = testing::FakeShell::make();
  const shell::AppHandle& app() const { return shell_.first; }
};

TEST_F(ChannelTestAgainstStandIn, JudgesTheStatusOfTheOneChannel) {
  struct Row {
    const char* name;
    std::string channel_type, config, data, cli_entries;
    std::string answer;
  };
  // The reply keeps the name as typed ("iMessage", "ÉQUIPE") while lookups use its lower-cased
  // form; "ÉQUIPE" only finds "équipe" under full Unicode lower-casing. A failed status call
  // reports its stderr with the newline trimmed. A discord section with only enabled counts as not
  // configured.
  const std::vector<Row> rows{
      {"whatsapp not linked", "whatsapp", R"j({"channels": {"whatsapp": {}}})j", "", "",
       R"j({"success":false,"channel":"whatsapp","message":"whatsapp 等待扫码登录","error":"请先扫码登录 whatsapp，然后重试"})j"},
      {"whatsapp linked", "whatsapp", R"j({"channels": {"whatsapp": {}}})j",
       R"j({"channels": {"whatsapp": {"linked": true}}})j", "",
       R"j({"success":true,"channel":"whatsapp","message":"whatsapp 状态正常 (已链接)","error":null})j"},
      {"imessage probed and failed", "iMessage", R"j({"channels": {"imessage": {"enabled": false}}})j", "", "",
       R"j({"success":false,"channel":"iMessage","message":"iMessage 探测失败","error":"channel is not running"})j"},
      {"qqbot running but not connected", "qqbot", "{}",
       R"j({"channels": {"qqbot": {"configured": true, "running": true, "connected": false, "lastError": "  socket closed  "}}})j",
       "", R"j({"success":false,"channel":"qqbot","message":"qqbot 已启动但未连接","error":"socket closed"})j"},
      {"not configured", "discord", R"j({"channels": {"discord": {"enabled": true}}})j", "", "",
       R"j({"success":false,"channel":"discord","message":"discord 未配置","error":"请先在消息渠道设置中配置 discord 的凭据并保存，然后重启 Gateway"})j"},
      {"channel outside the four needs no message", "wecom",
       R"j({"channels": {"wecom": {"corpId": "ww1", "secret": "s"}}})j", "", "",
       R"j({"success":true,"channel":"wecom","message":"wecom 状态正常 (已连接)","error":null})j"},
      {"missing from the status document", "slack", R"j({"channels": {"telegram": {"botToken": "1:a"}}})j", "", "",
       R"j({"success":false,"channel":"slack","message":"slack 未连接","error":"无法解析 slack 的状态"})j"},
      {"status call fails", "telegram", "{}", "",
       R"j({"match": ["channels", "status"], "exitCode": 2, "stdout": "", "stderr": "gateway unreachable\n"})j",
       R"j({"success":false,"channel":"telegram","message":"telegram 未连接","error":"命令执行失败: gateway unreachable"})j"},
      {"coloured CRLF output behind a banner", "wecom", R"j({"channels": {"wecom": {"corpId": "ww1"}}})j", "",
       R"j({"match": ["channels", "status"], "ansi": true, "crlf": true, "before": "🦞 Brimvale\n(node:1) Warning: x\n"})j",
       R"j({"success":true,"channel":"wecom","message":"wecom 状态正常 (已连接)","error":null})j"},
      {"non-ASCII name under the full lower-case mapping", "ÉQUIPE", "{}",
       R"j({"channels": {"équipe": {"configured": true, "running": true, "connected": false}}})j", "",
       R"j({"success":true,"channel":"ÉQUIPE","message":"ÉQUIPE 状态正常 (运行中)","error":null})j"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(row.channel_type, row.config, row.data, row.cli_entries), row.answer);
  }
  // Only imessage is probed.
  EXPECT_EQ(testing::read_recorded_calls().back(), (std::vector<std::string>{"channels", "status", "--json"}));
  run("iMessage", "{}");
  EXPECT_EQ(testing::read_recorded_calls().back(),
            (std::vector<std::string>{"channels", "status", "--json", "--probe"}));
}

TEST_F(ChannelTestAgainstStandIn, SendsATestMessageToTheStoredTarget) {
  log::CaptureForTesting logs("info");
  const std::string telegram = R"j({"channels": {"telegram": {"botToken": "123:abc"}}})j";
  // The env file line uses export and double quotes. The target is read as -100200, a value
  // starting with "-", and it is still passed as the argument after --target.
  testing::write_text_file(testing::state_dir() / "env", "export BRIMVALE_TELEGRAM_USERID=\"-100200\"\n");
  EXPECT_EQ(run("Telegram", telegram),
            R"j({"success":true,"channel":"Telegram","message":"Telegram 测试消息已发送 (已连接)","error":null})j");
  const auto calls = testing::read_recorded_calls();
  // Two calls: the status check and then the send.
  ASSERT_EQ(calls.size(), 2u);
  const auto& send = calls.back();
  ASSERT_EQ(send.size(), 9u);
  // The channel is lower-cased on the command line even though the reply keeps "Telegram".
  EXPECT_EQ(std::vector<std::string>(send.begin(), send.begin() + 7),
            (std::vector<std::string>{"message", "send", "--channel", "telegram", "--target", "-100200", "--message"}));
  const std::string prefix = "🤖 Brimvale 测试消息\n\n✅ 连接成功！\n⏰ ";
  EXPECT_TRUE(send[7].starts_with(prefix)) << send[7];
  // The message ends with a local time in "yyyy-mm-dd hh:mm:ss" form, so only its length is
  // checked.
  EXPECT_EQ(send[7].size(), prefix.size() + std::string("2026-01-02 03:04:05").size());
  EXPECT_EQ(send[8], "--json");
  // The logged command stops at the target and replaces the message text with "...".
  EXPECT_TRUE(logs.contains("[渠道测试] 执行: brimvale message send --channel telegram --target -100200 ..."));
  EXPECT_TRUE(logs.contains("[渠道测试] ✓ Telegram 测试消息发送成功"));
}

TEST_F(ChannelTestAgainstStandIn, SendOutcomes) {
  const std::string telegram = R"j({"channels": {"telegram": {"botToken": "123:abc"}}})j";
  struct Row {
    const char* name;
    std::string env_file;
    std::string cli_entries;
    std::string answer;
  };
  // Without a stored key there is no send and the reply stays a success with a hint. An empty
  // stored value still sends, and the gateway's JSON refusal becomes the error verbatim. Non-JSON
  // output holding "Error" fails, with the raw output, including its newline, as the error.
  const std::vector<Row> rows{
      {"no stored target: no send", "", "",
       R"j({"success":true,"channel":"telegram","message":"telegram 状态正常 (已连接) - 请配置 BRIMVALE_TELEGRAM_USERID","error":null})j"},
      {"the gateway refuses an empty target", "BRIMVALE_TELEGRAM_USERID=\n", "",
       R"j({"success":false,"channel":"telegram","message":"telegram 消息发送失败","error":"{\n  \"ok\": false,\n  \"channel\": \"telegram\",\n  \"error\": \"missing --target\"\n}"})j"},
      {"messageId null counts as sent", "BRIMVALE_TELEGRAM_USERID=42\n",
       R"j({"match": ["message", "send"], "stdout": "{\"messageId\": null}\n"})j",
       R"j({"success":true,"channel":"telegram","message":"telegram 测试消息已发送 (已连接)","error":null})j"},
      {"output without JSON holding an error word", "BRIMVALE_TELEGRAM_USERID=42\n",
       R"j({"match": ["message", "send"], "stdout": "Telegram API Error: chat not found\n"})j",
       R"j({"success":false,"channel":"telegram","message":"telegram 消息发送失败","error":"Telegram API Error: chat not found\n"})j"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::write_text_file(testing::state_dir() / "env", row.env_file);
    EXPECT_EQ(run("telegram", telegram, "", row.cli_entries), row.answer);
  }
}

TEST_F(ChannelTestAgainstStandIn, NameThatCouldReadAsAnOptionNeverReachesTheCommandLine) {
  // A channel name starting with "-" is refused before any command runs, so it cannot be read as
  // an option; the empty recorded-call list proves nothing ran.
  EXPECT_EQ(run("--help", "{}"),
            R"j({"success":false,"channel":"--help","message":"--help 未连接","error":"渠道不能以 \"-\" 开头: --help"})j");
  EXPECT_TRUE(testing::read_recorded_calls().empty());
}

TEST_F(ChannelTestAgainstStandIn, MissingArgumentIsTheOnlyErrorAnswer) {
  // Only a missing channelType makes the dispatch itself fail. Every other case is answered with a
  // result record.
  const auto answer = dispatch_and_wait(app(), "test_channel", "{}");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error,
            "invalid args `channelType` for command `test_channel`: command test_channel missing required key "
            "channelType");
}

}  // namespace
}  // namespace brimvale::diagnostics
