// The one process-wide logger. Records go to standard error, one line each:
//   [2025-01-31T08:15:02Z INFO  brimvale_desktop::gateway] [Gateway] message
// The filter comes from BRIMVALE_LOG (absent: "info"; set but holding no valid
// directive: "error"; "off": nothing), colour from BRIMVALE_LOG_STYLE
// ("always", "never", anything else "auto"). Every log call tests the level
// against the process-wide maximum before it formats anything.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace brimvale::log {

enum class Level : int { kOff = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

// Record targets: the module that emits the record.
namespace target {
inline constexpr std::string_view kMain = "brimvale_desktop";
inline constexpr std::string_view kGateway = "brimvale_desktop::gateway";
inline constexpr std::string_view kShell = "brimvale_desktop::utils::shell";
inline constexpr std::string_view kConfig = "brimvale_desktop::commands::config";
inline constexpr std::string_view kService = "brimvale_desktop::commands::service";
inline constexpr std::string_view kProcess = "brimvale_desktop::commands::process";
inline constexpr std::string_view kTerminal = "brimvale_desktop::commands::terminal";
inline constexpr std::string_view kInstaller = "brimvale_desktop::commands::installer";
inline constexpr std::string_view kDiagnostics = "brimvale_desktop::commands::diagnostics";
inline constexpr std::string_view kDesktopUpdater = "brimvale_desktop::commands::desktop_updater";
}  // namespace target

enum class Style { kAuto, kAlways, kNever };

struct Directive {
  std::optional<std::string> target;  // none: every record
  Level level;
};

struct Filter {
  std::vector<Directive> directives;  // sorted by target length, shortest first
  // Records whose message it does not find are dropped. RE2 matches in
  // linear time without recursion, whatever pattern the variable holds.
  std::shared_ptr<const re2::RE2> message_pattern;
};

// Parses a BRIMVALE_LOG value; `absent` when the variable is not set. Each
// directive that does not parse adds a warning text and is skipped, and so
// is a message pattern that RE2 refuses.
Filter parse_filter(std::optional<std::string_view> spec, std::vector<std::string>* warnings);
Style parse_style(std::optional<std::string_view> value);

// Where formatted lines go: standard error, or a test's sink.
using Sink = std::function<void(std::string_view line)>;

// Installs the process-wide logger. Replaces any earlier one.
void install(Filter filter, Style style, Sink sink = nullptr);
// Reads BRIMVALE_LOG and BRIMVALE_LOG_STYLE, reports bad directives on
// standard error and installs the logger writing to standard error.
void install_from_environment();

// The most verbose level any directive enables (kOff when none is installed).
extern std::atomic<int> max_level;
inline bool level_passes(Level level) {
  return static_cast<int>(level) <= max_level.load(std::memory_order_relaxed);
}
// Whether a record of `level` for `target` would be written.
bool enabled(Level level, std::string_view target);
// Writes one record (after the level check of the callers below).
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void at(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!level_passes(level) || !enabled(level, target)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::kError, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::kWarn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::kInfo, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  at(Level::kDebug, target, format, std::forward<Args>(args)...);
}

// Test sink: installs a logger with `filter_spec` that keeps every record in
// memory, and restores "no logger" when it ends.
struct Record {
  Level level;
  std::string target;
  std::string message;
};
class CaptureForTesting {
 public:
  explicit CaptureForTesting(std::string_view filter_spec = "debug");
  ~CaptureForTesting();
  CaptureForTesting(const CaptureForTesting&) = delete;
  CaptureForTesting& operator=(const CaptureForTesting&) = delete;

  std::vector<Record> records() const;
  std::vector<std::string> messages() const;
  // True when some record's message equals `message` exactly.
  bool contains(std::string_view message) const;
  // True when some record's message contains `fragment`.
  bool contains_fragment(std::string_view fragment) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brimvale::log
