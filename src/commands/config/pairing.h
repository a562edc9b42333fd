// Pairing requests that wait for the user's approval, kept by the gateway.
// Both commands run the gateway's command-line interface and translate its
// output; the client keeps no pairing data. The channel and the code are
// passed on unchanged, but one that starts with "-" is refused before any
// command line runs.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command.h"
#include "support/result.h"

namespace brimvale::config {

using Json = nlohmann::json;

struct PairingRequest {
  std::string code;
  std::optional<std::string> id;
  std::optional<std::string> created_at;  // "createdAt"
  nlohmann::json meta;                    // null when absent
};

struct PairingApprovalResult {
  bool success = false;
  std::string message;
};

void to_json(nlohmann::ordered_json& out, const PairingRequest& request);
void to_json(nlohmann::ordered_json& out, const PairingApprovalResult& result);

// `text` without terminal escape sequences: each ESC and everything after it
// up to and including the next ASCII letter is dropped (an ESC that meets no
// letter drops the rest of the text). Everything else stays.
std::string strip_ansi_escapes(std::string_view text);

// A JSON array of requests (objects with a text `code`, or arrays of exactly
// [code, id, createdAt, meta]); other members are ignored. Fails with the
// decoder's message.
Result<std::vector<PairingRequest>> read_pairing_requests(const nlohmann::json& value);

// The requests of a command-line output (already trimmed or not), or the
// error text the command answers.
Result<std::vector<PairingRequest>> parse_pairing_list_output(std::string_view channel, std::string_view output);

Result<std::vector<PairingRequest>> list_pairing_requests(const std::string& channel);
// Never fails: a failed approval is `success` false with "审批失败: {}".
PairingApprovalResult approve_pairing_code(const std::string& channel, const std::string& code);

shell::CommandOutcome list_pairing_requests_command(const shell::AppHandle& app, const shell::CommandArgs& args);
shell::CommandOutcome approve_pairing_code_command(const shell::AppHandle& app, const shell::CommandArgs& args);

}  // namespace brimvale::config
