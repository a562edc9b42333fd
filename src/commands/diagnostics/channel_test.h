// The channel test behind the channel editor's quick-test button: the status
// of every channel from the gateway's command line ("channels status
// --json"), the state of the one channel judged from it, and for telegram,
// discord, slack and feishu a test message to the target stored in the env
// file. Every outcome, a failed command-line run included, is a
// ChannelTestResult; the test never answers an error text of its own.
//
// The channel name is `channelType` exactly as the page sent it and appears
// in every text; the id is the name under the full Unicode lower-case
// mapping and serves every lookup and command-line argument. A name that
// starts with "-" never reaches a command line.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/command.h"

namespace brimvale::diagnostics {

struct ChannelTestResult {
  bool success = false;
  std::string channel;  // the channel name
  std::string message;  // always begins with the channel name
  std::optional<std::string> error;
};

void to_json(nlohmann::ordered_json& out, const ChannelTestResult& result);

// "imessage" after lower-casing.
bool is_imessage_channel(std::string_view text);

// `probe.ok` when `value` is an object whose `probe` is an object with a
// boolean `ok`.
std::optional<bool> probe_ok(const nlohmann::json* value);
// `probe.error` / `lastError` as trimmed text; none when missing, not a text
// or empty after trimming.
std::optional<std::string> probe_error(const nlohmann::json* value);
std::optional<std::string> last_error_text(const nlohmann::json* value);

// The state of one channel as the test judges it: each flag from the chosen
// account when it holds it as a boolean, else from the channel's status.
struct ChannelState {
  bool configured = false;  // unset counts as false
  std::optional<bool> linked;
  std::optional<bool> running;
  std::optional<bool> connected;
  std::optional<bool> probe_ok;
  std::optional<std::string> last_error;
  std::optional<std::string> probe_error;
};

// The channel's state from a status document: none when the document is not
// an object with an object `channels` holding a member named `id`. The
// account is the element of `channelAccounts[id]` whose `accountId` equals
// `channelDefaultAccountId[id]`, else the list's first element.
std::optional<ChannelState> channel_state(const nlohmann::json& status_document, const std::string& id);

// What the state says before any message is sent.
struct ChannelVerdict {
  enum class Kind { kNotConfigured, kNotReady, kReady };
  Kind kind = Kind::kNotConfigured;
  std::string issue;   // kNotReady: "等待扫码登录", "探测失败", "未运行", "已启动但未连接"
  std::string detail;  // kNotReady: the reason shown as the error
  std::string label;   // kReady: "已链接", "已连接", "运行中", "探测正常" or "已配置"
};
ChannelVerdict judge_channel(const std::string& id, const std::string& name, const ChannelState& state);

// The env-file key that holds the test target of `id`, for the four
// channels that get a test message.
std::optional<std::string> test_target_key(const std::string& id);

// Whether the output of a successful "message send ... --json" says the
// message went out (logs the conditions it found).
bool message_was_sent(const std::string& output);

// The whole test; never fails.
ChannelTestResult test_channel_body(const std::string& channel_name);

shell::CommandOutcome test_channel_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::diagnostics
