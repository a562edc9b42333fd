/*
 * Turns the gateway command line's pairing output into PairingRequest values, and its approval
 * output into a PairingApprovalResult. list_pairing_requests and approve_pairing_code first check
 * each value with check_command_line_value, then run the command through utils::run_cli_command.
 * Listing hands the text to parse_pairing_list_output, which decodes through read_pairing_requests
 * and the private read_request; approval only trims the text and strips terminal escapes. No state
 * is kept between calls, and the two command bodies at the end read their arguments by name and
 * wrap the results for the shell.
 */
#include "commands/config/pairing.h"

#include <fmt/format.h>

#include "commands/config/models.h"
#include "shell/command.h"
#include "support/json_file.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/runtime.h"

namespace brimvale::config {
namespace {

using nlohmann::ordered_json;

// Upper limit on how much of an undecodable output is quoted in the parse error, so a long output
// does not flood the message and the log.
constexpr std::size_t kShownOutputBytes = 200;

using Reason = std::optional<std::string>;

// `id` and `createdAt`: missing or null is none, else a text.
Reason read_optional_text(const Json& value, std::optional<std::string>& out) {
  // Null leaves `out` as it was, so a null `id` keeps the none the request started with.
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return shell::invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

// Accepts both shapes a serialised struct can take: an object with named members, or a positional
// array. It fills `request` and returns a reason at the first problem; the caller discards
// `request` on failure.
Reason read_request(const Json& value, PairingRequest& request) {
  if (value.is_object()) {
    if (const auto code = value.find("code"); code != value.end()) {
      if (!code->is_string()) return shell::invalid_type(*code, "a string");
      request.code = code->get<std::string>();
    }
    if (const auto id = value.find("id"); id != value.end()) {
      if (auto reason = read_optional_text(*id, request.id)) return reason;
    }
    if (const auto created = value.find("createdAt"); created != value.end()) {
      if (auto reason = read_optional_text(*created, request.created_at)) return reason;
    }
    // Taken as it stands, of any JSON type; when absent it stays the null it was built with.
    if (const auto meta = value.find("meta"); meta != value.end()) request.meta = *meta;
    // Checked after the members, so an object with a wrongly typed member reports that type error
    // even when `code` is also missing. Members other than the four are ignored.
    if (!value.contains("code")) return std::string("missing field `code`");
    return std::nullopt;
  }
  if (value.is_array()) {
    // Needs exactly four elements, e.g. ["A1B2", null, null, {}]; three or five elements are
    // refused with the length reason.
    if (auto reason = shell::invalid_struct_length(value.size(), 4, 4, "PairingRequest")) return reason;
    if (!value[0].is_string()) return shell::invalid_type(value[0], "a string");
    request.code = value[0].get<std::string>();
    if (auto reason = read_optional_text(value[1], request.id)) return reason;
    if (auto reason = read_optional_text(value[2], request.created_at)) return reason;
    request.meta = value[3];
    return std::nullopt;
  }
  // Any other JSON type (number, text, boolean or null) is refused.
  return shell::invalid_type(value, "struct PairingRequest");
}

}  // namespace

// Writes all four members in a fixed order, with absent optional values as null, so the pages
// always see the same keys.
void to_json(ordered_json& out, const PairingRequest& request) {
  out = ordered_json::object();
  out["code"] = request.code;
  out["id"] = shell::optional_json(request.id);
  out["createdAt"] = shell::optional_json(request.created_at);
  out["meta"] = ordered_json(request.meta);
}

void to_json(ordered_json& out, const PairingApprovalResult& result) {
  out = ordered_json::object();
  out["success"] = result.success;
  out["message"] = result.message;
}

// A two-state walk: once ESC is seen, every byte is dropped until a letter ends the sequence.
// Example: "\x1b[32mOK\x1b[0m" gives "OK", because "[32m" and "[0m" each end at their letter.
std::string strip_ansi_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_escape = false;
  // Bytes of multi-byte characters are never ESC or ASCII letters, so a byte
  // walk treats them as whole characters.
  for (const char c : text) {
    if (c == '\x1b') {
      in_escape = true;
      continue;
    }
    if (in_escape) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) in_escape = false;
      continue;
    }
    out += c;
  }
  return out;
}

// Stops at the first element that fails and returns only that reason; an empty array yields an
// empty vector.
Result<std::vector<PairingRequest>> read_pairing_requests(const Json& value) {
  if (!value.is_array()) return make_error(shell::invalid_type(value, "a sequence"));
  std::vector<PairingRequest> requests;
  for (const auto& element : value) {
    PairingRequest request;
    if (auto reason = read_request(element, request)) return make_error(std::move(*reason));
    requests.push_back(std::move(request));
  }
  return requests;
}

// Tries four cases in order. Empty output is an error. The literal "[]" is an empty list, without
// decoding. An object with a `requests` member decodes that member. Finally, the whole value is
// decoded as an array. Anything that falls through, including text that is not JSON, becomes one
// error that quotes the start of the trimmed output.
Result<std::vector<PairingRequest>> parse_pairing_list_output(std::string_view channel, std::string_view output) {
  const std::string_view trimmed = utf8::trim(output);
  if (trimmed.empty()) {
    const std::string error = fmt::format("pairing list returned empty JSON output for {}", channel);
    log::warn(log::target::kConfig, "[配对请求] {}", error);
    return make_error(error);
  }
  // Compared after trimming, so " [] \n" also matches here; "[ ]" does not match, but still
  // decodes to an empty list below.
  if (trimmed == "[]") {
    log::info(log::target::kConfig, "[配对请求] {} 无待审批请求", channel);
    return std::vector<PairingRequest>{};
  }
  if (auto parsed = json_file::parse(trimmed); parsed.ok()) {
    const Json& value = *parsed;
    if (value.is_object() && value.contains("requests")) {
      auto requests = read_pairing_requests(value["requests"]);
      if (requests.ok()) {
        log::info(log::target::kConfig, "[配对请求] ✓ {} 有 {} 个待审批请求", channel, requests->size());
        return requests;
      }
      // A bad `requests` member only warns. Control falls to the direct-array attempt, which fails
      // for an object and so ends at the error below.
      log::warn(log::target::kConfig, "[配对请求] requests 数组解析失败: {}", requests.error());
    }
    // Reached for any parsed value, not only arrays; an object without `requests` fails here
    // because it is not a sequence.
    if (auto requests = read_pairing_requests(value); requests.ok()) {
      log::info(log::target::kConfig, "[配对请求] ✓ {} 有 {} 个待审批请求（直接数组）", channel, requests->size());
      return requests;
    }
  }
  const std::string error = fmt::format("failed to parse pairing list JSON for {}: {}", channel,
                                        utf8::cut_at_boundary(trimmed, kShownOutputBytes));
  log::warn(log::target::kConfig, "[配对请求] {}", error);
  return make_error(error);
}

Result<std::vector<PairingRequest>> list_pairing_requests(const std::string& channel) {
  log::info(log::target::kConfig, "[配对请求] 获取 {} 的配对请求列表...", channel);
  // Placeholder; each branch below assigns the real outcome before it is read.
  Result<std::string> output = make_error("");
  // The channel is checked before any process starts, and a refusal takes the same failure path as
  // a failed command.
  if (auto allowed = check_command_line_value("渠道", channel); !allowed.ok()) {
    output = make_error(allowed.error());
  } else {
    // The channel is its own argument after --channel, and --json asks for the output that
    // parse_pairing_list_output decodes.
    output = utils::run_cli_command({"pairing", "list", "--channel", channel, "--json"});
  }
  if (!output.ok()) {
    log::warn(log::target::kConfig, "[配对请求] 获取失败: {}", output.error());
    return make_error(output.error());
  }
  return parse_pairing_list_output(channel, *output);
}

PairingApprovalResult approve_pairing_code(const std::string& channel, const std::string& code) {
  log::info(log::target::kConfig, "[配对审批] 审批 {} 配对码: {}", channel, code);
  Result<std::string> output = make_error("");
  // The channel is checked before the code; the first refusal wins and the command never runs.
  if (auto allowed = check_command_line_value("渠道", channel); !allowed.ok()) {
    output = make_error(allowed.error());
  } else if (auto allowed_code = check_command_line_value("配对码", code); !allowed_code.ok()) {
    output = make_error(allowed_code.error());
  } else {
    output = utils::run_cli_command({"pairing", "approve", channel, code, "--notify"});
  }
  if (output.ok()) {
    // Trimmed first, then stripped of escapes, so the message is the printed text without colour
    // codes. An empty output still counts as success.
    std::string message = strip_ansi_escapes(utf8::trim(*output));
    log::info(log::target::kConfig, "[配对审批] ✓ 审批成功: {}", message);
    return {true, std::move(message)};
  }
  // The failure text, whether the check's refusal or the command's error, is stripped of escapes
  // before it is logged and prefixed.
  const std::string reason = strip_ansi_escapes(output.error());
  log::error(log::target::kConfig, "[配对审批] ✗ 审批失败: {}", reason);
  return {false, fmt::format("审批失败: {}", reason)};
}

shell::CommandOutcome list_pairing_requests_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  // A failed listing becomes a failed outcome that carries the error text.
  return shell::CommandOutcome::from(list_pairing_requests(args.string("channel")));
}

shell::CommandOutcome approve_pairing_code_command(const shell::AppHandle&, const shell::CommandArgs& args) {
  // Always a value: a failed approval is reported inside the object as success false, never as a
  // command failure.
  return shell::CommandOutcome::value_of(
      ordered_json(approve_pairing_code(args.string("channel"), args.string("code"))));
}

}  // namespace brimvale::config
