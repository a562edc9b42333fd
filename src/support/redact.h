// Keeps secrets out of log lines and debug dumps: the gateway token (also in
// "#token=" URLs), API keys, bot tokens, app secrets, passwords and proxy
// credentials.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brimvale::redact {

inline constexpr std::string_view kMask = "***";

// True for member names that hold secrets: token, botToken, appSecret,
// password, apiKey, aesKey, ... but not counters such as maxTokens; also
// "env", whose variables are secrets whatever their names.
bool is_secret_member_name(std::string_view name);

// A copy of `value` in which every string or number held (at any depth) by a
// secret member is replaced by kMask, and every other string passes
// through redact_text().
nlohmann::json json_value(const nlohmann::json& value);
nlohmann::ordered_json json_value(const nlohmann::ordered_json& value);

// `text` with URL credentials ("scheme://user:password@host" keeps the scheme
// and host) and "#token=..." / "token=..." parameters masked.
std::string text(std::string_view text);

}  // namespace brimvale::redact
