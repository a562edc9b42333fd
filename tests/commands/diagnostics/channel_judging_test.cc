// Judging a channel from the gateway's status document, and judging the
// output of a test-message send: pure functions against tables of
// real-looking outputs.
#include <gtest/gtest.h>

#include "commands/diagnostics/channel_test.h"
#include "support/log.h"

namespace brimvale::diagnostics {
namespace {

using nlohmann::json;
using Kind = ChannelVerdict::Kind;

// One channel's status (and optionally its accounts) as "channels status
// --json" prints it.
json status_document(const std::string& id, const json& status, const json& accounts = nullptr,
                     const json& default_account = "default") {
  // The status goes under channels.<id>. Accounts and the default account id are added under the
  // same id only when accounts is not null, so rows without accounts are judged by the status
  // flags alone.
  json document = {{"ts", 1767312000000}, {"channels", {{id, status}}}};
  if (!accounts.is_null()) {
    document["channelAccounts"] = {{id, accounts}};
    document["channelDefaultAccountId"] = {{id, default_account}};
  }
  return document;
}

TEST(ChannelState, AccountFlagsWinOverTheChannelsStatus) {
  const json status = {{"configured", true}, {"running", false}, {"lastError", "channel down"}};
  // The default account "b" is judged, not the first one.
  const json accounts = json::array({{{"accountId", "a"}, {"running", false}},
                                     {{"accountId", "b"}, {"running", true}, {"lastError", "  "}}});
  // The default account id "b" selects the second account. Its running=true overrides the
  // channel's running=false, while its blank lastError leaves the channel's text in place. Neither
  // the account nor the status sets connected, so it stays unset.
  const auto state = channel_state(status_document("slack", status, accounts, "b"), "slack");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->configured);
  EXPECT_EQ(state->running, true);
  EXPECT_EQ(state->connected, std::nullopt);
  EXPECT_EQ(state->last_error, "channel down");  // the account's is blank

  // A default id that matches no account: the first account.
  const auto first = channel_state(status_document("slack", status, accounts, "zzz"), "slack");
  // "zzz" matches no account, so the first account "a" is used, whose running is false.
  EXPECT_EQ(first->running, false);
  // An account list of non-objects holds no flags: the status decides.
  const auto odd = channel_state(status_document("slack", status, json::array({"x"})), "slack");
  // The only account is the string "x", which carries no flags, so running comes from the status,
  // which is also false here.
  EXPECT_EQ(odd->running, false);
}

TEST(ChannelState, ChannelMissingFromTheDocumentHasNoState) {
  const json present = status_document("telegram", {{"configured", true}});
  // A channel id absent from channels, a document that is an array, and a channels value that is
  // an array each give no state.
  EXPECT_FALSE(channel_state(present, "discord"));
  EXPECT_FALSE(channel_state(json::array(), "telegram"));
  EXPECT_FALSE(channel_state(json{{"channels", json::array()}}, "telegram"));
  // Any value counts as present; only an object yields flags.
  const auto bare = channel_state(status_document("telegram", "up"), "telegram");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->configured);
}

TEST(ChannelState, ProbeAndErrorTextsAreTrimmedAndBlankMeansAbsent) {
  const json* nothing = nullptr;
  const json cases[] = {
      {{"probe", {{"ok", true}, {"error", "  timeout  "}}}, {"lastError", " \t "}},
      {{"probe", "ok"}, {"lastError", 5}},
  };
  // Each reader takes a pointer and gives nullopt for null. probe_ok needs probe to be an object
  // with a boolean ok. Error texts are trimmed, and text that is only whitespace, such as " \t ",
  // counts as absent. A lastError that is not a string (5) is absent too.
  EXPECT_EQ(probe_ok(&cases[0]), true);
  EXPECT_EQ(probe_error(&cases[0]), "timeout");
  EXPECT_EQ(last_error_text(&cases[0]), std::nullopt);
  EXPECT_EQ(probe_ok(&cases[1]), std::nullopt);
  EXPECT_EQ(probe_error(&cases[1]), std::nullopt);
  EXPECT_EQ(last_error_text(&cases[1]), std::nullopt);
  EXPECT_EQ(probe_ok(nothing), std::nullopt);
}

// The rules run in order. A missing configured flag means not configured. Whatsapp is then judged
// by linked, and imessage by its probe. Every other channel fails when it is not running. Qqbot
// also fails when it is running but not connected; every other channel is then ready under the
// connected label, then running, then configured. The detail prefers lastError, then the probe
// error, then a fixed text built from the display name.
TEST(JudgeChannel, RulesInOrderThenTheReadyLabel) {
  struct Row {
    const char* name;
    std::string id;
    json status;
    Kind kind;
    std::string issue_or_label;
    std::string detail;
  };
  // Rows that show the order: for imessage the probe error beats lastError, while for a stopped
  // dingtalk lastError beats the probe error. Qqbot with running but no connected flag is not
  // ready, whereas wecom with connected=false is ready as running. A non-boolean running ("yes")
  // counts as unset, so feishu falls to the configured label.
  const std::vector<Row> rows{
      {"configured missing everywhere", "telegram", {{"running", true}}, Kind::kNotConfigured, "", ""},
      {"whatsapp running and connected but not linked", "whatsapp",
       {{"configured", true}, {"running", true}, {"connected", true}, {"linked", false}}, Kind::kNotReady,
       "等待扫码登录", "请先扫码登录 Name，然后重试"},
      {"whatsapp linked", "whatsapp", {{"configured", true}, {"linked", true}, {"connected", true}}, Kind::kReady,
       "已链接", ""},
      {"imessage with a probe that is not an object", "imessage", {{"configured", true}, {"probe", "ok"}},
       Kind::kNotReady, "探测失败", "请确认 Name 已可用，然后重试"},
      {"imessage probe failed: probe error first", "imessage",
       {{"configured", true}, {"probe", {{"ok", false}, {"error", "imsg not found"}}}, {"lastError", "other"}},
       Kind::kNotReady, "探测失败", "imsg not found"},
      {"imessage probe ok", "imessage", {{"configured", true}, {"probe", {{"ok", true}}}}, Kind::kReady, "探测正常",
       ""},
      {"dingtalk not running: last error first", "dingtalk",
       {{"configured", true}, {"running", false}, {"lastError", "stream closed"},
        {"probe", {{"ok", false}, {"error", "p"}}}},
       Kind::kNotReady, "未运行", "stream closed"},
      {"qqbot not running, nothing said", "qqbot", {{"configured", true}}, Kind::kNotReady, "未运行",
       "请确认 Name Gateway 已启动并保持在线，然后重试"},
      {"qqbot running but not connected, spaced last error", "qqbot",
       {{"configured", true}, {"running", true}, {"connected", false}, {"lastError", "  socket closed  "}},
       Kind::kNotReady, "已启动但未连接", "socket closed"},
      {"qqbot blank last error falls to the probe error", "qqbot",
       {{"configured", true}, {"running", true}, {"lastError", "   "}, {"probe", {{"error", "auth rejected"}}}},
       Kind::kNotReady, "已启动但未连接", "auth rejected"},
      {"qqbot nothing said", "qqbot", {{"configured", true}, {"running", true}}, Kind::kNotReady, "已启动但未连接",
       "请确认 Name 已连接成功，然后重试"},
      {"connected beats running", "telegram", {{"configured", true}, {"running", true}, {"connected", true}},
       Kind::kReady, "已连接", ""},
      {"running only", "wecom", {{"configured", true}, {"running", true}, {"connected", false}}, Kind::kReady,
       "运行中", ""},
      {"configured, every other flag unset or false", "feishu", {{"configured", true}, {"running", "yes"}},
       Kind::kReady, "已配置", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto state = channel_state(status_document(row.id, row.status), row.id);
    ASSERT_TRUE(state);
    const ChannelVerdict verdict = judge_channel(row.id, "Name", *state);
    EXPECT_EQ(verdict.kind, row.kind);
    // A ready verdict is checked by its label, and every other verdict by its issue; the detail is
    // empty when the channel is ready.
    EXPECT_EQ(row.kind == Kind::kReady ? verdict.label : verdict.issue, row.issue_or_label);
    EXPECT_EQ(verdict.detail, row.detail);
  }
}

TEST(TestTargets, OnlyFourChannelsGetATestMessage) {
  // Only these four ids have a stored test target key. The lookup is exact and case-sensitive, so
  // callers must lower-case ids first.
  EXPECT_EQ(test_target_key("telegram"), "BRIMVALE_TELEGRAM_USERID");
  EXPECT_EQ(test_target_key("discord"), "BRIMVALE_DISCORD_TESTCHANNELID");
  EXPECT_EQ(test_target_key("slack"), "BRIMVALE_SLACK_TESTCHANNELID");
  EXPECT_EQ(test_target_key("feishu"), "BRIMVALE_FEISHU_TESTCHATID");
  EXPECT_EQ(test_target_key("wecom"), std::nullopt);
  EXPECT_EQ(test_target_key("Telegram"), std::nullopt);  // ids arrive lower-cased
}

TEST(MessageWasSent, AnyOfSixConditionsOrNoErrorWordsWithoutJson) {
  struct Row {
    const char* name;
    std::string output;
    bool sent;
  };
  // A message counts as sent when any one of six holds: ok is boolean true, success is true,
  // messageId is present (even as null), payload.ok is true, payload.messageId is present, or
  // payload.result.messageId is present. JSON is found behind warning lines and colour codes and
  // read across CRLF line ends. JSON that fails to parse means not sent. Output with no JSON is
  // sent unless it holds an error word in any case, so empty output counts as sent.
  const std::vector<Row> rows{
      {"gateway's own answer", "{\n  \"ok\": true,\n  \"channel\": \"telegram\",\n  \"messageId\": \"m1\"\n}\n", true},
      {"messageId null still counts", "{\"messageId\": null}\n", true},
      {"success alone", "{\"success\": true}", true},
      {"payload ok", "{\"payload\": {\"ok\": true}}", true},
      {"payload messageId", "{\"payload\": {\"messageId\": 7}}", true},
      {"payload result messageId", "{\"payload\": {\"result\": {\"messageId\": \"x\"}}}", true},
      {"only ok false", "{\"ok\": false}", false},
      {"ok as text does not count", "{\"ok\": \"true\"}", false},
      {"JSON behind a warning and in colour",
       "(node:1) Warning: something\n\x1b[32m{\"ok\": true}\x1b[39m\n", true},
      {"CRLF output", "{\r\n  \"ok\": true\r\n}\r\n", true},
      {"JSON that does not parse", "{\"ok\": true,}\n", false},
      {"no JSON, error in capitals", "ERROR: chat not found\n", false},
      {"no JSON, failed", "Send failed\n", false},
      {"no JSON, quiet success", "Sent via telegram to 42\n", true},
      {"empty output", "", true},
  };
  // Info-level capture keeps the per-condition log line. The one checked comes from the
  // messageId-null row: messageId=true, every other condition false.
  log::CaptureForTesting logs("info");
  for (const auto& row : rows) EXPECT_EQ(message_was_sent(row.output), row.sent) << row.name;
  EXPECT_TRUE(logs.contains(
      "[渠道测试] 判断条件: ok=false, success=false, messageId=true, payload.ok=false, payload.messageId=false, "
      "payload.result.messageId=false"));
  EXPECT_TRUE(logs.contains("[渠道测试] 未提取到 JSON，检查关键词"));
  EXPECT_TRUE(logs.contains("[渠道测试] JSON 解析失败"));
}

}  // namespace
}  // namespace brimvale::diagnostics
