#include "commands/diagnostics/cli_output.h"

#include <vector>

#include "support/utf8.h"
#include "utils/shell/env_file.h"

namespace brimvale::diagnostics {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool opens_json(std::string_view line) {
  const std::string_view t = utf8::trim(line);
  if (t.starts_with('{')) return true;
  if (t.size() < 2 || t[0] != '[') return false;
  const char second = t[1];
  return second == '"' || second == '[' || second == '{' || is_digit(second);
}

// One "}" or "]"; two characters "}," / "]," / anything and "}"; three or
// more ending in "}": together, "]", "},", "]," or any text ending in "}".
bool closes_json(std::string_view line) {
  const std::string_view t = utf8::trim(line);
  return t == "]" || t == "}," || t == "]," || t.ends_with('}');
}

}  // namespace

std::string strip_csi_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Bytes of multi-byte characters are never ESC, "[" or ASCII letters, so a
  // byte walk treats them as whole characters.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !is_ascii_letter(text[end])) ++end;
      i = end;  // the letter, or past the end
    }
  }
  return out;
}

std::optional<std::string> extract_json_output(std::string_view text) {
  const std::string cleaned = strip_csi_sequences(text);
  // The env file's line rule is the same: "\n" breaks, a "\r" before it
  // belongs to the break, no empty line after a final break.
  const std::vector<std::string_view> lines = utils::split_env_lines(cleaned);
  std::optional<std::size_t> start;
  std::optional<std::size_t> end;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!start && opens_json(lines[i])) start = i;
    if (closes_json(lines[i])) end = i;
  }
  if (!start || !end || *end < *start) return std::nullopt;
  std::string json;
  for (std::size_t i = *start; i <= *end; ++i) {
    if (i > *start) json += '\n';
    json += lines[i];
  }
  return json;
}

std::optional<std::string> non_empty_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = utf8::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace brimvale::diagnostics
