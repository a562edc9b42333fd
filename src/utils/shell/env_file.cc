#include "utils/shell/env_file.h"

#include <fmt/format.h>

#include <mutex>

#include "platform/posix/files.h"
#include "support/log.h"
#include "support/utf8.h"
#include "utils/shell/paths.h"

namespace brimvale::utils {
namespace {

constexpr std::string_view kExportPrefix = "export ";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The significant part of an entry line: trimmed, "export " dropped.
std::string_view entry_text(std::string_view line) {
  std::string_view trimmed = utf8::trim(line);
  if (trimmed.size() >= kExportPrefix.size() && starts_with(trimmed, kExportPrefix)) {
    trimmed.remove_prefix(kExportPrefix.size());
  }
  return trimmed;
}

bool is_ignored(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

std::string_view strip_all(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

// The value of the writer's form `"..."` (inside, every `"` escaped and no
// `\` left dangling before the closing quote), unescaped; none for any other
// text.
std::optional<std::string> unquote_writer_form(std::string_view raw) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  const std::string_view inside = raw.substr(1, raw.size() - 2);
  std::string value;
  value.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '"') return std::nullopt;
    if (inside[i] == '\\') {
      if (i + 1 == inside.size()) return std::nullopt;
      if (inside[i + 1] == '\\' || inside[i + 1] == '"') ++i;
    }
    value += inside[i];
  }
  return value;
}

// The file's bytes for a reader; none when it cannot be read.
std::optional<std::string> read_for_reader(const std::string& path) {
  auto contents = posix::read_file(path);
  if (!contents.ok()) return std::nullopt;
  return std::move(contents).value();
}

// The lines a reader takes: one that is not valid UTF-8 (a stray byte from a
// hand edit) is skipped, so the rest still reach the gateway. Loading the
// whole file says which line was skipped; a single look-up stays quiet, as it
// runs once per key.
std::vector<std::string_view> readable_lines(std::string_view text, const std::string* warn_path) {
  std::vector<std::string_view> lines = split_env_lines(text);
  std::size_t number = 0;
  std::erase_if(lines, [&](std::string_view line) {
    ++number;
    if (utf8::is_valid(line)) return false;
    if (warn_path) {
      log::warn(log::target::kShell, "[Shell] env 文件 {} 第 {} 行不是有效的 UTF-8 文本，已跳过", *warn_path, number);
    }
    return true;
  });
  return lines;
}

// The file for a writer: a missing file is empty; a file that exists but
// cannot be read as UTF-8 text is an error, so it is never replaced by a file
// holding only the writer's lines.
Result<std::string> read_for_writer(const std::string& path) {
  posix::ReadFailure failure;
  auto contents = posix::read_file(path, &failure);
  if (!contents.ok()) {
    if (failure.not_found) return std::string();
    return make_error(contents.error());
  }
  if (!utf8::is_valid(*contents)) return make_error("stream did not contain valid UTF-8");
  return std::move(contents).value();
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

// Read, change and write back under the file's in-process lock, so that two
// commands changing different keys at the same time both keep their change.
template <typename Change>
Status rewrite(const std::string& path, Change change) {
  std::lock_guard<std::mutex> hold(posix::lock_for_file(path));
  auto text = read_for_writer(path);
  if (!text.ok()) return make_error(text.error());
  std::vector<std::string> lines;
  for (std::string_view line : split_env_lines(*text)) lines.emplace_back(line);
  change(lines);
  return write_file_with_dirs(path, join_lines(lines));
}

}  // namespace

std::vector<std::string_view> split_env_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

bool keep_env_line(std::string_view line, std::string_view key) {
  const std::string_view trimmed = utf8::trim(line);
  const std::string with_equals = std::string(key) + "=";
  if (starts_with(trimmed, kExportPrefix) && starts_with(trimmed.substr(kExportPrefix.size()), with_equals)) {
    return false;
  }
  return !(starts_with(trimmed, with_equals) && !starts_with(trimmed, kExportPrefix));
}

std::string escape_env_value(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size() + 2);
  for (char c : value) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string unquote_env_value(std::string_view raw) {
  if (auto value = unquote_writer_form(raw)) return *std::move(value);
  // Hand-written forms read as they always did.
  const std::string_view stripped = strip_all(strip_all(raw, '"'), '\'');
  std::string value;
  value.reserve(stripped.size());
  for (std::size_t i = 0; i < stripped.size(); ++i) {
    if (stripped[i] == '\\' && i + 1 < stripped.size() && (stripped[i + 1] == '\\' || stripped[i + 1] == '"')) ++i;
    value += stripped[i];
  }
  return value;
}

Status check_env_key(std::string_view key) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  bool valid = !key.empty() && letter(key.front());
  for (char c : key) valid = valid && (letter(c) || digit(c));
  if (valid) return {};
  return make_error(fmt::format("环境变量名无效: {}（只能包含字母、数字和下划线，且不能以数字开头）",
                                utf8::decode_lossy(key)));
}

Status check_env_value(std::string_view value) {
  if (!utf8::is_valid(value)) return make_error("环境变量值不是有效的 UTF-8 文本");
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t') return make_error("环境变量值不能包含换行符或控制字符");
  }
  return {};
}

EnvMap load_env_file() { return load_env_file_at(env_file_path()); }

EnvMap load_env_file_at(const std::string& path) {
  EnvMap entries;
  const auto text = read_for_reader(path);
  if (!text) return entries;
  for (std::string_view line : readable_lines(*text, &path)) {
    if (is_ignored(utf8::trim(line))) continue;
    const std::string_view entry = entry_text(line);
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key(utf8::trim(entry.substr(0, equals)));
    entries[key] = unquote_env_value(utf8::trim(entry.substr(equals + 1)));
  }
  return entries;
}

std::optional<std::string> get_env_file_value(const std::string& path, const std::string& key) {
  const auto text = read_for_reader(path);
  if (!text) return std::nullopt;
  const std::string with_equals = key + "=";
  for (std::string_view line : readable_lines(*text, nullptr)) {
    if (is_ignored(utf8::trim(line))) continue;
    const std::string_view entry = entry_text(line);
    // The first line of the key wins; the rest after "=" is taken untrimmed.
    if (starts_with(entry, with_equals)) return unquote_env_value(entry.substr(with_equals.size()));
  }
  return std::nullopt;
}

Status set_env_file_value(const std::string& path, const std::string& key, const std::string& value) {
  if (Status s = check_env_key(key); !s.ok()) return s;
  if (Status s = check_env_value(value); !s.ok()) return s;
  const std::string new_line = fmt::format("export {}=\"{}\"", key, escape_env_value(value));
  return rewrite(path, [&](std::vector<std::string>& lines) {
    for (std::string& line : lines) {
      if (!keep_env_line(line, key)) {
        line = new_line;
        return;
      }
    }
    lines.push_back(new_line);
  });
}

Status remove_env_file_value(const std::string& path, const std::string& key) {
  // The key is only compared, never written, so any key may be removed
  // (also one a person wrote by hand that a writer would refuse).
  return rewrite(path, [&](std::vector<std::string>& lines) {
    std::erase_if(lines, [&](const std::string& line) { return !keep_env_line(line, key); });
  });
}

}  // namespace brimvale::utils
