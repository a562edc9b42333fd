#include "commands/service/gateway_log.h"

#include <fmt/format.h>

#include <cstdlib>
#include <deque>

#include "platform/posix/files.h"
#include "support/json_file.h"
#include "support/time_format.h"
#include "support/utf8.h"
#include "utils/shell/paths.h"

namespace brimvale::service {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes 11 to 18 of an RFC 3339 stamp are the time of day. A stamp whose cut
// would fall inside a character is shown whole rather than broken.
std::string time_of_day(std::string time) {
  if (time.size() <= 18) return time;
  if (is_continuation_byte(time[11]) || (time.size() > 19 && is_continuation_byte(time[19]))) {
    return time;
  }
  return time.substr(11, 8);
}

std::string text_member(const json_file::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

std::filesystem::path gateway_daily_log_path(const std::filesystem::path& temp_dir,
                                             std::string_view local_date) {
  return temp_dir / "brimvale" / fmt::format("brimvale-{}.log", local_date);
}

std::optional<std::string> format_gateway_log_line(std::string_view line) {
  // The file form's parser keeps a hostile line (deep nesting) from costing
  // more than a parse error: such a line is shown as text.
  auto parsed = json_file::parse(line);
  if (!parsed.ok()) return std::string(line);
  const json_file::Json& value = parsed.value();
  if (!value.is_object()) return std::nullopt;

  const std::string time = text_member(value, "time");
  std::string level = "INFO";
  if (const auto meta = value.find("_meta"); meta != value.end() && meta->is_object()) {
    if (const auto name = meta->find("logLevelName"); name != meta->end() && name->is_string()) {
      level = name->get<std::string>();
    }
  }
  // An empty "1" is not replaced by "0": only a missing or non-text "1" is.
  std::string message;
  if (const auto one = value.find("1"); one != value.end() && one->is_string()) {
    message = one->get<std::string>();
  } else {
    message = text_member(value, "0");
  }
  if (message.empty()) return std::nullopt;
  return fmt::format("[{}] [{}] {}", time_of_day(time), level, message);
}

std::vector<std::string> format_gateway_log(std::string_view text, std::uint32_t lines) {
  std::deque<std::string> kept;
  if (lines == 0) return {};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto formatted = format_gateway_log_line(line)) {
      kept.push_back(std::move(*formatted));
      if (kept.size() > lines) kept.pop_front();
    }
    start = end + 1;
  }
  return {std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end())};
}

std::vector<std::string> get_logs(std::optional<std::uint32_t> lines) {
  const auto temp_dir = utils::gateway_temp_dir();
  if (!temp_dir.ok()) return {fmt::format("{}: {}", kUntrustedLogFile, temp_dir.error())};
  const auto path = gateway_daily_log_path(*temp_dir, time_format::local_date(time_format::now()));
  // Only a regular file of ours in a folder of ours is read, also in our
  // private folder (a gateway of an earlier version, a same-user program).
  posix::ReadFailure failure;
  auto contents = posix::read_own_file(path, &failure);
  if (!contents.ok() && !failure.not_found) return {fmt::format("{}: {}", kUntrustedLogFile, contents.error())};
  if (!contents.ok() || !utf8::is_valid(contents.value())) return {std::string(kNoLogFile)};
  return format_gateway_log(contents.value(), lines.value_or(kDefaultLogLines));
}

}  // namespace brimvale::service
