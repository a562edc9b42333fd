// The env file ("<state_dir>/env"): extra environment variables for every
// gateway and command-line child, plain UTF-8 text that people also edit by
// hand. Lines are separated by "\n" (a "\r" right before it belongs to the
// break); a line counts after Unicode white-space trimming; empty lines and
// lines starting with "#" are ignored; an entry is KEY=VALUE or
// `export KEY=VALUE`. Writers store `export KEY="VALUE"` with `\` and `"`
// escaped, keep every other line untouched, join with "\n" without a final
// break, and replace the file atomically under its in-process lock.
//
// Readers take the writer's form `"..."` (every inner `"` escaped) as exactly
// the value written, so every value a writer accepts reads back byte for
// byte. Any other text is a hand edit and reads as it always did: all leading
// and trailing double quotes stripped, then single quotes, then the writer's
// `\\` and `\"` escaping undone. A line that is not valid UTF-8 is skipped
// (loading the file logs its number); the other lines still count.
//
// Writers never replace a file that exists but cannot be read as UTF-8 text
// (the read error is answered), and refuse keys outside [A-Za-z_][A-Za-z0-9_]*
// and values holding CR, LF, NUL or another C0 control character but tab.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brimvale::utils {

using EnvMap = std::map<std::string, std::string>;

// Every entry of env_file_path(); a later line of a key wins. A file that
// cannot be read yields an empty map.
EnvMap load_env_file();
// Same as load_env_file, from any path.
EnvMap load_env_file_at(const std::string& path);

// The value of the first line of `key` (matched only when "=" follows the key
// directly); none when the file cannot be read or no line matches.
std::optional<std::string> get_env_file_value(const std::string& path, const std::string& key);

// Replaces the first line of `key` with `export KEY="VALUE"`, or appends it.
// A missing file (and state directory) is created.
Status set_env_file_value(const std::string& path, const std::string& key, const std::string& value);

// Removes every entry line of `key`; the file is rewritten (created empty when
// missing) also when nothing was removed.
Status remove_env_file_value(const std::string& path, const std::string& key);

// --- the pieces, for callers and tests ---

// The lines of `text`: split at "\n", a "\r" before it dropped, no empty line
// after a final break.
std::vector<std::string_view> split_env_lines(std::string_view text);
// False for a line that is an entry of `key` (the writers' notion of "a line
// of the key": `export KEY=` or `KEY=` not starting with "export ").
bool keep_env_line(std::string_view line, std::string_view key);
// `\` doubled, then `"` escaped.
std::string escape_env_value(std::string_view value);
// The readers' notion of a raw value (see the top of this file).
std::string unquote_env_value(std::string_view raw);
// The refusals of the writers: an error text, or success.
Status check_env_key(std::string_view key);
Status check_env_value(std::string_view value);

}  // namespace brimvale::utils
