#include "support/log.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <re2/re2.h>

#include "support/time_format.h"

namespace brimvale::log {

std::atomic<int> max_level{0};

namespace {

using RecordSink = std::function<void(const Record&, std::string_view line)>;

struct Logger {
  Filter filter;
  bool colour = false;
  RecordSink sink;  // empty: standard error
};

std::shared_mutex logger_mutex;
std::shared_ptr<const Logger> current_logger;

std::optional<Level> parse_level(std::string_view word) {
  std::string lower;
  for (char c : word) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "off") return Level::kOff;
  if (lower == "error") return Level::kError;
  if (lower == "warn") return Level::kWarn;
  if (lower == "info") return Level::kInfo;
  if (lower == "debug") return Level::kDebug;
  if (lower == "trace") return Level::kTrace;
  return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::kError: return "ERROR";
    case Level::kWarn: return "WARN ";
    case Level::kInfo: return "INFO ";
    case Level::kDebug: return "DEBUG";
    case Level::kTrace: return "TRACE";
    case Level::kOff: break;
  }
  return "     ";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::kError: return "\x1b[31m";
    case Level::kWarn: return "\x1b[33m";
    case Level::kInfo: return "\x1b[32m";
    case Level::kDebug: return "\x1b[34m";
    case Level::kTrace: return "\x1b[36m";
    case Level::kOff: break;
  }
  return "";
}

bool directive_allows(const Filter& filter, Level level, std::string_view target) {
  // Longest matching target wins; directives are sorted shortest first.
  for (auto it = filter.directives.rbegin(); it != filter.directives.rend(); ++it) {
    if (it->target && target.substr(0, it->target->size()) != *it->target) continue;
    return static_cast<int>(level) <= static_cast<int>(it->level);
  }
  return false;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void install_logger(Filter filter, Style style, RecordSink sink) {
  auto logger = std::make_shared<Logger>();
  int most_verbose = 0;
  for (const auto& d : filter.directives) most_verbose = std::max(most_verbose, static_cast<int>(d.level));
  logger->filter = std::move(filter);
  logger->colour = style == Style::kAlways || (style == Style::kAuto && isatty(STDERR_FILENO) == 1);
  logger->sink = std::move(sink);
  std::unique_lock lock(logger_mutex);
  current_logger = std::move(logger);
  max_level.store(most_verbose, std::memory_order_relaxed);
}

void uninstall_logger() {
  std::unique_lock lock(logger_mutex);
  current_logger.reset();
  max_level.store(0, std::memory_order_relaxed);
}

std::shared_ptr<const Logger> logger() {
  std::shared_lock lock(logger_mutex);
  return current_logger;
}

}  // namespace

Filter parse_filter(std::optional<std::string_view> spec, std::vector<std::string>* warnings) {
  Filter filter;
  if (!spec) {
    filter.directives.push_back({std::nullopt, Level::kInfo});
    return filter;
  }
  const auto warn_about = [&](std::string text) {
    if (warnings) warnings->push_back(std::move(text));
  };
  const auto parts = split(*spec, '/');
  if (parts.size() > 2) {
    warn_about(fmt::format("invalid logging spec '{}' (too many '/'s), ignoring it", *spec));
  } else {
    for (std::string_view item : split(parts[0], ',')) {
      item = trim_ascii(item);
      if (item.empty()) continue;
      const auto pieces = split(item, '=');
      if (pieces.size() == 1) {
        if (auto level = parse_level(pieces[0])) filter.directives.push_back({std::nullopt, *level});
        else filter.directives.push_back({std::string(pieces[0]), Level::kTrace});
      } else if (pieces.size() == 2) {
        const std::string_view level_text = trim_ascii(pieces[1]);
        if (level_text.empty()) {
          filter.directives.push_back({std::string(pieces[0]), Level::kTrace});
        } else if (auto level = parse_level(level_text)) {
          filter.directives.push_back({std::string(pieces[0]), *level});
        } else {
          warn_about(fmt::format("invalid logging spec '{}', ignoring it", level_text));
        }
      } else {
        warn_about(fmt::format("invalid logging spec '{}', ignoring it", item));
      }
    }
    if (parts.size() == 2) {
      RE2::Options options;
      options.set_log_errors(false);
      auto pattern = std::make_shared<const RE2>(parts[1], options);
      if (pattern->ok()) {
        filter.message_pattern = std::move(pattern);
      } else {
        warn_about(fmt::format("invalid regex filter - {}: {}", parts[1], pattern->error()));
      }
    }
  }
  if (filter.directives.empty()) filter.directives.push_back({std::nullopt, Level::kError});
  std::stable_sort(filter.directives.begin(), filter.directives.end(),
                   [](const Directive& a, const Directive& b) {
                     return (a.target ? a.target->size() : 0) < (b.target ? b.target->size() : 0);
                   });
  return filter;
}

Style parse_style(std::optional<std::string_view> value) {
  if (value == "always") return Style::kAlways;
  if (value == "never") return Style::kNever;
  return Style::kAuto;
}

void install(Filter filter, Style style, Sink sink) {
  RecordSink record_sink;
  if (sink) record_sink = [sink = std::move(sink)](const Record&, std::string_view line) { sink(line); };
  install_logger(std::move(filter), style, std::move(record_sink));
}

void install_from_environment() {
  const char* spec = std::getenv("BRIMVALE_LOG");
  const char* style = std::getenv("BRIMVALE_LOG_STYLE");
  std::vector<std::string> warnings;
  Filter filter = parse_filter(spec ? std::optional<std::string_view>(spec) : std::nullopt, &warnings);
  for (const auto& warning : warnings) write_all(STDERR_FILENO, "warning: " + warning + "\n");
  install(std::move(filter), parse_style(style ? std::optional<std::string_view>(style) : std::nullopt));
}

bool enabled(Level level, std::string_view target) {
  if (!level_passes(level)) return false;
  const auto current = logger();
  return current && directive_allows(current->filter, level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  const auto current = logger();
  if (!current || !directive_allows(current->filter, level, target)) return;
  const auto& pattern = current->filter.message_pattern;
  if (pattern && !RE2::PartialMatch(re2::StringPiece(message.data(), message.size()), *pattern)) return;
  const std::string stamp = time_format::log_stamp(time_format::now());
  std::string line;
  if (current->colour) {
    line = fmt::format("\x1b[2m[\x1b[0m{} {}{}\x1b[0m {}\x1b[2m]\x1b[0m {}\n", stamp, level_colour(level),
                       level_name(level), target, message);
  } else {
    line = fmt::format("[{} {} {}] {}\n", stamp, level_name(level), target, message);
  }
  if (current->sink) {
    current->sink(Record{level, std::string(target), std::string(message)}, line);
  } else {
    write_all(STDERR_FILENO, line);  // one write per record keeps lines whole
  }
}

struct CaptureForTesting::State {
  mutable std::mutex mutex;
  std::vector<Record> records;
};

CaptureForTesting::CaptureForTesting(std::string_view filter_spec) : state_(std::make_shared<State>()) {
  install_logger(parse_filter(filter_spec, nullptr), Style::kNever,
                 [state = state_](const Record& record, std::string_view) {
                   std::lock_guard lock(state->mutex);
                   state->records.push_back(record);
                 });
}

CaptureForTesting::~CaptureForTesting() { uninstall_logger(); }

std::vector<Record> CaptureForTesting::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<std::string> CaptureForTesting::messages() const {
  std::vector<std::string> out;
  for (const auto& record : records()) out.push_back(record.message);
  return out;
}

bool CaptureForTesting::contains(std::string_view message) const {
  const auto all = messages();
  return std::find(all.begin(), all.end(), message) != all.end();
}

bool CaptureForTesting::contains_fragment(std::string_view fragment) const {
  const auto all = messages();
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& m) { return m.find(fragment) != std::string::npos; });
}

}  // namespace brimvale::log
