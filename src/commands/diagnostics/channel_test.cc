/*
 * Tests one messaging channel in up to three steps. test_channel_body lowercases the name into an
 * id, and query_channel_state runs "channels status --json" (with --probe for iMessage) and
 * reduces the document to a ChannelState. judge_channel then rules the channel not configured, not
 * ready, or ready with a label. A ready channel that has a stored test target is sent a real
 * message through "message send". Flags are read from the chosen account first and fall back to
 * the channel's own status entry, and every outcome, including a failed command-line run, is a
 * ChannelTestResult.
 */
#include "commands/diagnostics/channel_test.h"

#include <fmt/format.h>

#include <array>

#include "commands/config/channels.h"
#include "commands/config/models.h"
#include "commands/diagnostics/cli_output.h"
#include "commands/diagnostics/json_members.h"
#include "support/case_mapping.h"
#include "support/json_file.h"
#include "support/log.h"
#include "support/redact.h"
#include "support/time_format.h"
#include "utils/shell/env_file.h"
#include "utils/shell/paths.h"
#include "utils/shell/runtime.h"

namespace brimvale::diagnostics {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr auto kTarget = log::target::kDiagnostics;

// An absent or non-boolean member reads as unknown, not as false.
std::optional<bool> boolean_member(const json* value, std::string_view key) {
  const json* found = member(value, key);
  if (found == nullptr || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

template <typename T>
std::optional<T> first_of(const std::optional<T>& preferred, const std::optional<T>& fallback) {
  // Returns preferred whenever it holds a value, even false, so a false account flag hides a true
  // status flag.
  return preferred ? preferred : fallback;
}

bool is_true(const std::optional<bool>& flag) { return flag.value_or(false); }

// The account of the channel: the default account, else the list's first
// element; none without a non-empty account list.
const json* chosen_account(const json& document, const std::string& id) {
  const json* accounts = member(member(&document, "channelAccounts"), id);
  if (accounts == nullptr || !accounts->is_array() || accounts->empty()) return nullptr;
  // The account whose accountId equals the default id wins; with no default id or no match the
  // first account is used, so accounts [a, b] with default "b" choose b.
  const json* default_id = member(member(&document, "channelDefaultAccountId"), id);
  if (default_id != nullptr && default_id->is_string()) {
    for (const json& account : *accounts) {
      const json* account_id = member(&account, "accountId");
      if (account_id != nullptr && account_id->is_string() && *account_id == *default_id) return &account;
    }
  }
  return &accounts->front();
}

std::string first_detail(const std::optional<std::string>& first, const std::optional<std::string>& second,
                         std::string fallback) {
  if (first) return *first;
  if (second) return *second;
  return fallback;
}

ChannelTestResult answer(bool success, const std::string& name, std::string message,
                         std::optional<std::string> error = std::nullopt) {
  return {success, name, std::move(message), std::move(error)};
}

// The status query: the channel's state, or the status error.
Result<ChannelState> query_channel_state(const std::string& name, const std::string& id) {
  // The display name is checked before anything runs, and a refusal comes back as the status
  // error.
  if (auto refused = config::check_command_line_value("渠道", name); !refused.ok()) {
    return make_error(refused.error());
  }
  std::vector<std::string> args{"channels", "status", "--json"};
  // judge_channel requires a good probe only for iMessage, so only that query asks for one.
  if (is_imessage_channel(id)) args.emplace_back("--probe");
  const auto output = utils::run_cli_command(args);
  if (!output.ok()) return make_error(fmt::format("命令执行失败: {}", output.error()));
  log::info(kTarget, "[渠道测试] status 命令执行成功");
  // CSI escape sequences are stripped before the JSON is located. A failure to locate it, to parse
  // it or to find the channel in it becomes the same "cannot parse" error.
  if (const auto found = extract_json_output(strip_csi_sequences(*output))) {
    if (const auto document = json_file::parse(*found); document.ok()) {
      if (auto state = channel_state(*document, id)) return *state;
    }
  }
  return make_error(fmt::format("无法解析 {} 的状态", name));
}

ChannelTestResult send_test_message(const std::string& name, const std::string& id, const std::string& label,
                                    const std::string& key) {
  log::info(kTarget, "[渠道测试] 步骤2: 获取测试目标...");
  const std::string hint = "请配置 " + key;
  // The target is read from the env file under the channel's key; without one the test passes on
  // status alone and the message carries a hint to configure it.
  const auto target = utils::get_env_file_value(utils::env_file_path(), key);
  if (!target) {
    log::info(kTarget, "[渠道测试] {} 未配置测试目标，跳过发送消息 ({})", name, hint);
    return answer(true, name, fmt::format("{} 状态正常 ({}) - {}", name, label, hint));
  }
  log::info(kTarget, "[渠道测试] 步骤3: 发送测试消息到 {}...", *target);
  const std::string text = fmt::format("🤖 Brimvale 测试消息\n\n✅ 连接成功！\n⏰ {}",
                                       time_format::local_date_time(time_format::now()));
  log::info(kTarget, "[渠道测试] 执行: brimvale message send --channel {} --target {} ...", id, *target);
  // The target goes as the value of --target: a Telegram group id is
  // negative, so a leading "-" is legitimate here.
  const auto sent = utils::run_cli_command(
      {"message", "send", "--channel", id, "--target", *target, "--message", text, "--json"});
  // A failed run is a failure that carries the raw error text; only the logged copy is redacted.
  if (!sent.ok()) {
    log::info(kTarget, "[渠道测试] ✗ {} 发送命令执行失败: {}", name, redact::text(sent.error()));
    return answer(false, name, fmt::format("{} 消息发送失败", name), sent.error());
  }
  log::info(kTarget, "[渠道测试] 发送命令输出长度: {}", sent->size());
  // A run that exits normally still fails unless message_was_sent accepts its output, in which
  // case the output itself becomes the error text.
  if (message_was_sent(*sent)) {
    log::info(kTarget, "[渠道测试] ✓ {} 测试消息发送成功", name);
    return answer(true, name, fmt::format("{} 测试消息已发送 ({})", name, label));
  }
  log::info(kTarget, "[渠道测试] ✗ {} 测试消息发送失败", name);
  return answer(false, name, fmt::format("{} 消息发送失败", name), *sent);
}

}  // namespace

// Writes the members in a fixed order; error goes through optional_json.
void to_json(ordered_json& out, const ChannelTestResult& result) {
  out = ordered_json::object();
  out["success"] = result.success;
  out["channel"] = result.channel;
  out["message"] = result.message;
  out["error"] = shell::optional_json(result.error);
}

// Compares case-insensitively, so "iMessage" and "IMESSAGE" both match.
bool is_imessage_channel(std::string_view text) { return case_mapping::to_lower(text) == "imessage"; }

// Unknown when there is no probe object or its ok member is not boolean.
std::optional<bool> probe_ok(const json* value) { return boolean_member(member(value, "probe"), "ok"); }

std::optional<std::string> probe_error(const json* value) {
  // An empty error text counts as absent.
  return non_empty_text(text_member(member(value, "probe"), "error"));
}

std::optional<std::string> last_error_text(const json* value) {
  return non_empty_text(text_member(value, "lastError"));
}

// No state is returned when there is no channels object or no entry for id, which the query
// reports as unparsable. configured becomes false when neither the account nor the status sets it,
// while the other flags may stay unknown.
std::optional<ChannelState> channel_state(const json& status_document, const std::string& id) {
  const json* channels = member(&status_document, "channels");
  if (channels == nullptr || !channels->is_object()) return std::nullopt;
  const json* status = member(channels, id);
  if (status == nullptr) return std::nullopt;
  const json* account = chosen_account(status_document, id);
  const auto flag = [&](std::string_view key) {
    return first_of(boolean_member(account, key), boolean_member(status, key));
  };
  ChannelState state;
  state.configured = is_true(flag("configured"));
  state.linked = flag("linked");
  state.running = flag("running");
  state.connected = flag("connected");
  state.probe_ok = first_of(diagnostics::probe_ok(account), diagnostics::probe_ok(status));
  state.last_error = first_of(last_error_text(account), last_error_text(status));
  state.probe_error = first_of(diagnostics::probe_error(account), diagnostics::probe_error(status));
  return state;
}

ChannelVerdict judge_channel(const std::string& id, const std::string& name, const ChannelState& state) {
  ChannelVerdict verdict;
  // An unconfigured channel gets the verdict untouched, before any channel-specific check.
  if (!state.configured) return verdict;
  const auto not_ready = [&](std::string issue, std::string detail) {
    verdict.kind = ChannelVerdict::Kind::kNotReady;
    verdict.issue = std::move(issue);
    verdict.detail = std::move(detail);
    return verdict;
  };
  // The checks run in order, the first failing one decides, and an unknown flag counts as false. A
  // configured qqbot that is running but whose connected flag is unknown fails only at the
  // connection check.
  if (id == "whatsapp" && !is_true(state.linked)) {
    return not_ready("等待扫码登录", fmt::format("请先扫码登录 {}，然后重试", name));
  }
  if (is_imessage_channel(id) && !is_true(state.probe_ok)) {
    return not_ready("探测失败", first_detail(state.probe_error, state.last_error,
                                              fmt::format("请确认 {} 已可用，然后重试", name)));
  }
  // For qqbot and dingtalk the detail prefers lastError over the probe error; the iMessage check
  // uses the reverse order.
  if ((id == "qqbot" || id == "dingtalk") && !is_true(state.running)) {
    return not_ready("未运行", first_detail(state.last_error, state.probe_error,
                                            fmt::format("请确认 {} Gateway 已启动并保持在线，然后重试", name)));
  }
  if (id == "qqbot" && !is_true(state.connected)) {
    return not_ready("已启动但未连接", first_detail(state.last_error, state.probe_error,
                                                    fmt::format("请确认 {} 已连接成功，然后重试", name)));
  }
  // The ready label takes the first true flag in the order linked, connected, running, probe ok; a
  // running dingtalk with no other flag is labelled as running.
  verdict.kind = ChannelVerdict::Kind::kReady;
  if (is_true(state.linked)) {
    verdict.label = "已链接";
  } else if (is_true(state.connected)) {
    verdict.label = "已连接";
  } else if (is_true(state.running)) {
    verdict.label = "运行中";
  } else if (is_true(state.probe_ok)) {
    verdict.label = "探测正常";
  } else {
    verdict.label = "已配置";
  }
  return verdict;
}

// Only these four channels send a real test message, and the env key comes from channel_env_key;
// any other id passes on status alone.
std::optional<std::string> test_target_key(const std::string& id) {
  // The test-target fields the channel settings store in the env file.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTargets{{
      {"telegram", "userId"},
      {"discord", "testChannelId"},
      {"slack", "testChannelId"},
      {"feishu", "testChatId"},
  }};
  for (const auto& [channel, field] : kTargets) {
    if (id == channel) return config::channel_env_key(channel, field);
  }
  return std::nullopt;
}

bool message_was_sent(const std::string& output) {
  const auto found = extract_json_output(output);
  // Without JSON the output passes only if it contains neither "error" nor "failed" in any letter
  // case.
  if (!found) {
    log::info(kTarget, "[渠道测试] 未提取到 JSON，检查关键词");
    const std::string lower = case_mapping::to_lower(output);
    return lower.find("error") == std::string::npos && lower.find("failed") == std::string::npos;
  }
  log::info(kTarget, "[渠道测试] 提取到 JSON: {}", redact::text(*found));
  const auto parsed = json_file::parse(*found);
  if (!parsed.ok()) {
    log::info(kTarget, "[渠道测试] JSON 解析失败");
    return false;
  }
  // Parsed JSON passes on any one of six markers: top-level ok or success true, a top-level
  // messageId of any type, payload.ok true, or a messageId under payload or payload.result.
  const json& value = *parsed;
  const json* payload = member(&value, "payload");
  const bool ok = boolean_member(&value, "ok") == true;
  const bool success = boolean_member(&value, "success") == true;
  const bool message_id = member(&value, "messageId") != nullptr;
  const bool payload_ok = boolean_member(payload, "ok") == true;
  const bool payload_message_id = member(payload, "messageId") != nullptr;
  const bool payload_result_message_id = member(member(payload, "result"), "messageId") != nullptr;
  log::info(kTarget,
            "[渠道测试] 判断条件: ok={}, success={}, messageId={}, payload.ok={}, payload.messageId={}, "
            "payload.result.messageId={}",
            ok, success, message_id, payload_ok, payload_message_id, payload_result_message_id);
  return ok || success || message_id || payload_ok || payload_message_id || payload_result_message_id;
}

ChannelTestResult test_channel_body(const std::string& channel_name) {
  const std::string& name = channel_name;
  // The lowercased id drives every check and command, while the name as given appears in messages
  // and is checked before the status run.
  const std::string id = case_mapping::to_lower(name);
  log::info(kTarget, "[渠道测试] 测试渠道: {}", name);
  log::info(kTarget, "[渠道测试] 步骤1: 检查渠道状态...");

  const auto state = query_channel_state(name, id);
  // A status failure is reported as not connected along with the full error, and no message is
  // sent.
  if (!state.ok()) {
    log::info(kTarget, "[渠道测试] {}", redact::text(state.error()));
    log::info(kTarget, "[渠道测试] {} 状态检查失败，不发送测试消息", name);
    return answer(false, name, fmt::format("{} 未连接", name), state.error());
  }

  const ChannelVerdict verdict = judge_channel(id, name, *state);
  switch (verdict.kind) {
    case ChannelVerdict::Kind::kNotConfigured:
      log::info(kTarget, "[渠道测试] {} 未配置", name);
      return answer(false, name, fmt::format("{} 未配置", name),
                    fmt::format("请先在消息渠道设置中配置 {} 的凭据并保存，然后重启 Gateway", name));
    case ChannelVerdict::Kind::kNotReady:
      log::info(kTarget, "[渠道测试] {} 状态未就绪: {}", name, verdict.issue);
      return answer(false, name, fmt::format("{} {}", name, verdict.issue), verdict.detail);
    case ChannelVerdict::Kind::kReady:
      break;
  }
  log::info(kTarget, "[渠道测试] {} 状态正常 ({})", name, verdict.label);
  // A ready channel without a test-target key passes on status alone.
  const auto key = test_target_key(id);
  if (!key) {
    log::info(kTarget, "[渠道测试] {} 不需要发送测试消息（状态检查即可）", name);
    return answer(true, name, fmt::format("{} 状态正常 ({})", name, verdict.label));
  }
  return send_test_message(name, id, verdict.label, *key);
}

shell::CommandOutcome test_channel_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  // The channelType argument becomes the display name, and the result is returned serialized.
  return shell::CommandOutcome::value_of(ordered_json(test_channel_body(args.string("channelType"))));
}

}  // namespace brimvale::diagnostics
