// The gateway's own daily log as the page's log panel shows it.
//
// The gateway writes one line per record to "$TMPDIR/brimvale/brimvale-
// YYYY-MM-DD.log" (local date), where TMPDIR is the private folder the client
// hands it (utils::gateway_temp_dir), either plain text
// or a JSON object with `time`, `_meta.logLevelName` and the message in the
// member "1" (else "0"). Each line is shown as "[HH:MM:SS] [LEVEL] message".
// The client only reads this file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale::service {

inline constexpr std::uint32_t kDefaultLogLines = 100;
inline constexpr std::string_view kNoLogFile = "暂无日志文件";
inline constexpr std::string_view kUntrustedLogFile = "无法读取日志文件";

// The log file of `local_date` ("YYYY-MM-DD") under `temp_dir`.
std::filesystem::path gateway_daily_log_path(const std::filesystem::path& temp_dir,
                                             std::string_view local_date);

// One log line made readable, or none when the line is dropped: text that is
// not JSON stays as it is; JSON that is not an object, and an object without
// a message, are dropped. A time longer than 18 bytes keeps its bytes 11 to
// 18 (the time of day); one whose cut would split a character stays whole.
std::optional<std::string> format_gateway_log_line(std::string_view line);

// The last `lines` formatted lines of the log text, in file order.
std::vector<std::string> format_gateway_log(std::string_view text, std::uint32_t lines);

// The command get_logs: today's log file, formatted, or ["暂无日志文件"] when it
// is missing or not UTF-8, or one line "无法读取日志文件: <why>" when it is not
// a regular file of this user in a folder of this user (a link, a FIFO,
// another user's file) or cannot be read. Never fails, never blocks.
std::vector<std::string> get_logs(std::optional<std::uint32_t> lines);

}  // namespace brimvale::service
