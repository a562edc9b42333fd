// Single values of the env file that the panels read and set by key. Values
// never reach a log line; keys and values are checked before anything is
// written, so no line break or control character gets into the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brimvale::config {

// An upper-case ASCII letter followed by upper-case letters, digits and
// underscores. The key is not trimmed; the empty key fails.
bool is_valid_env_key(std::string_view key);

// UTF-8 text without line feed, carriage return, the other C0 controls but
// tab, and U+007F to U+009F. Tab and the empty text pass.
bool is_valid_env_value(std::string_view value);

// get_env_value: the key's value in the env file, or none when the key or
// the file is absent. Never fails; the key is not checked.
std::optional<std::string> get_env_value(std::string_view key);

// save_env_value: checks the key, then the value, and writes
// export KEY="value" (replacing the key's first line, else appending);
// answers "环境变量已保存".
Result<std::string> save_env_value(std::string_view key, std::string_view value);

}  // namespace brimvale::config
