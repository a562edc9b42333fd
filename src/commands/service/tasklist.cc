/*
 * Reads a process's memory from tasklist's CSV output. The output is split into lines, and the
 * first line containing the PID text is split at double quotes. In `"a","b","c","d","45,678 K"`,
 * piece 9 is the fifth field, the memory column, since separators and empty ends take up the even
 * pieces. Commas and the K suffix are stripped and the kibibytes are divided by 1024.
 */
#include "commands/service/tasklist.h"

#include <fmt/format.h>

#include <charconv>

#include "support/utf8.h"

namespace brimvale::service {

namespace {

// Empty pieces are kept, so "a,,b" yields "a", "", "b", and empty text yields a single empty
// piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

void remove_all(std::string& text, std::string_view what) {
  // Each search resumes at the erase point, because erasing shifts the next match back onto it.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
}

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // A leading "+" is part of the accepted form; from_chars does not take it.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> tasklist_arguments(std::uint32_t pid) {
  return {"/FI", fmt::format("PID eq {}", pid), "/FO", "CSV", "/NH"};
}

std::optional<double> parse_tasklist_memory_mb(std::string_view output, std::uint32_t pid) {
  const std::string pid_text = std::to_string(pid);
  for (std::string_view line : split(output, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(pid_text) == std::string_view::npos) continue;
    const auto pieces = split(line, '"');
    // Lines with fewer than ten pieces are skipped, and later lines are tried instead.
    if (pieces.size() < 10) continue;
    std::string column(pieces[9]);
    remove_all(column, ",");
    remove_all(column, " K");
    remove_all(column, " k");
    // For example, "45,678 K" becomes "45678", which gives 45678 / 1024, about 44.61 MiB.
    if (const auto kibibytes = parse_decimal(utf8::trim(column))) return *kibibytes / 1024.0;
  }
  return std::nullopt;
}

}  // namespace brimvale::service
