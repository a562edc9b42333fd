// Texts written in their debug form for log lines: quoted with escapes
// ("a\"b\n"), and optional values as None or Some("...").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::debug_text {

// `text` in double quotes; `"` and `\` escaped, \t \r \n \0 named, other
// control characters as \u{hex}.
std::string debug_quote(std::string_view text);
// None, or Some("...") around debug_quote.
std::string debug_optional(const std::optional<std::string>& value);
// A command as its debug rendering shows it: the program and every argument
// quoted, separated by blanks (never the environment).
std::string debug_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace brimvale::debug_text
