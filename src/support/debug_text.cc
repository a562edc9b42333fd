/*
 * Renders texts, optional texts and commands in a quoted, escaped debug form for log lines.
 */
#include "support/debug_text.h"

#include <fmt/format.h>

namespace brimvale::debug_text {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_optional(const std::optional<std::string>& value) {
  return value ? "Some(" + debug_quote(*value) + ")" : "None";
}

std::string debug_command(std::string_view program, const std::vector<std::string>& args) {
  std::string out = debug_quote(program);
  // An empty argument list gives only the quoted program.
  for (const auto& arg : args) out += " " + debug_quote(arg);
  return out;
}

}  // namespace brimvale::debug_text
