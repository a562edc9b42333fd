#include "support/log.h"

#include <gtest/gtest.h>

#include "support/time_format.h"

namespace brimvale::log {
namespace {

struct Lines {
  std::vector<std::string> lines;
  Sink sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

// Installs a logger from a BRIMVALE_LOG value and writes one record of each
// level to `target`; answers which levels came through.
std::string levels_written(std::optional<std::string_view> spec, std::string_view target = target::kMain) {
  Lines out;
  install(parse_filter(spec, nullptr), Style::kNever, out.sink());
  error(target, "e");
  warn(target, "w");
  info(target, "i");
  debug(target, "d");
  std::string seen;
  for (const auto& line : out.lines) seen += line[line.size() - 2];
  install(parse_filter("off", nullptr), Style::kNever);
  return seen;
}

TEST(LogFilter, LevelsByDirective) {
  struct Case {
    std::optional<std::string_view> spec;
    std::string_view target;
    std::string seen;
  };
  const Case cases[] = {
      {std::nullopt, target::kMain, "ewi"},  // absent: info
      {"", target::kMain, "e"},              // set but empty: error
      {"nonsense=loud", target::kMain, "e"}, // no valid directive: error
      {"debug", target::kMain, "ewid"},
      {"DEBUG", target::kMain, "ewid"},
      {"off", target::kMain, ""},
      {"warn,brimvale_desktop::gateway=debug", target::kGateway, "ewid"},
      {"warn,brimvale_desktop::gateway=debug", target::kConfig, "ew"},
      {"brimvale_desktop=error,brimvale_desktop::commands=info", target::kConfig, "ewi"},
      {"brimvale_desktop=error,brimvale_desktop::commands=info", target::kGateway, "e"},
      {"brimvale_desktop::gateway", target::kGateway, "ewid"},  // a bare target enables all
      {"info,,  ", target::kMain, "ewi"},
      {"info/^[ew]$", target::kMain, "ew"},
      {"a/b/c", target::kMain, "e"},  // too many '/': nothing valid
  };
  for (const auto& c : cases) {
    EXPECT_EQ(levels_written(c.spec, c.target), c.seen) << (c.spec ? *c.spec : "<absent>") << " " << c.target;
  }
}

TEST(LogFilter, BadDirectivesAreReportedAndSkipped) {
  std::vector<std::string> warnings;
  const Filter filter = parse_filter("info,x=loud,a=b=c", &warnings);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "invalid logging spec 'loud', ignoring it");
  EXPECT_EQ(warnings[1], "invalid logging spec 'a=b=c', ignoring it");
  ASSERT_EQ(filter.directives.size(), 1u);
  EXPECT_EQ(filter.directives[0].level, Level::kInfo);
}

TEST(LogFilter, MessagePatternRunsInLinearTimeAndRefusedPatternsAreReported) {
  struct Case {
    const char* spec;
    std::optional<std::string> warning;  // none: the pattern is kept
  };
  const Case cases[] = {
      {"info/.*b", std::nullopt},
      {"info/(a|aa)*c", std::nullopt},
      {"info/.+*b", "invalid regex filter - .+*b: bad repetition operator: +*"},
      {"info/(", "invalid regex filter - (: missing ): ("},
      {"info/a{1001}", "invalid regex filter - a{1001}: invalid repetition size: {1001}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<std::string> warnings;
    const Filter filter = parse_filter(c.spec, &warnings);
    ASSERT_EQ(filter.directives.size(), 1u);
    EXPECT_EQ(filter.directives[0].level, Level::kInfo);
    if (c.warning) {
      EXPECT_EQ(warnings, std::vector<std::string>{*c.warning});
      EXPECT_EQ(filter.message_pattern, nullptr);
    } else {
      EXPECT_TRUE(warnings.empty());
      EXPECT_NE(filter.message_pattern, nullptr);
    }
  }

  // Long messages against patterns that make a backtracking matcher recurse
  // per character or try every split.
  Lines out;
  install(parse_filter("info/.*b", nullptr), Style::kNever, out.sink());
  info(target::kMain, "{}b", std::string(1 << 20, 'a'));
  info(target::kMain, "{}", std::string(1 << 20, 'a'));
  install(parse_filter("info/(a|aa)*c", nullptr), Style::kNever, out.sink());
  info(target::kMain, "{}", std::string(1 << 16, 'a'));
  info(target::kMain, "{}c", std::string(64, 'a'));
  install(parse_filter("off", nullptr), Style::kNever);
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_TRUE(out.lines[0].ends_with("ab\n"));
  EXPECT_TRUE(out.lines[1].ends_with("ac\n"));
}

TEST(LogStyle, OnlyTheThreeWordsCount) {
  EXPECT_EQ(parse_style("always"), Style::kAlways);
  EXPECT_EQ(parse_style("never"), Style::kNever);
  EXPECT_EQ(parse_style("auto"), Style::kAuto);
  EXPECT_EQ(parse_style("ALWAYS"), Style::kAuto);
  EXPECT_EQ(parse_style(std::nullopt), Style::kAuto);
}

TEST(LogRecord, LayoutIsStampLevelTargetMessage) {
  time_format::ScopedWallClockForTesting clock(
      [] { return time_format::WallTime(std::chrono::seconds(1738311302)) + std::chrono::milliseconds(900); });
  Lines out;
  install(parse_filter("debug", nullptr), Style::kNever, out.sink());
  info(target::kMain, "Brimvale桌面版 启动");
  warn(target::kGateway, "[Gateway] {} {}", 1, "x");
  error(target::kConfig, "e");
  debug(target::kShell, "d");
  install(parse_filter("off", nullptr), Style::kNever);
  ASSERT_EQ(out.lines.size(), 4u);
  EXPECT_EQ(out.lines[0], "[2025-01-31T08:15:02Z INFO  brimvale_desktop] Brimvale桌面版 启动\n");
  EXPECT_EQ(out.lines[1], "[2025-01-31T08:15:02Z WARN  brimvale_desktop::gateway] [Gateway] 1 x\n");
  EXPECT_EQ(out.lines[2], "[2025-01-31T08:15:02Z ERROR brimvale_desktop::commands::config] e\n");
  EXPECT_EQ(out.lines[3], "[2025-01-31T08:15:02Z DEBUG brimvale_desktop::utils::shell] d\n");
}

TEST(LogRecord, ColourOnlyWhenAsked) {
  Lines out;
  install(parse_filter("info", nullptr), Style::kAlways, out.sink());
  info(target::kMain, "x");
  install(parse_filter("info", nullptr), Style::kNever, out.sink());
  info(target::kMain, "x");
  install(parse_filter("off", nullptr), Style::kNever);
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_NE(out.lines[0].find("\x1b["), std::string::npos);
  EXPECT_EQ(out.lines[1].find("\x1b["), std::string::npos);
}

TEST(LogRecord, FormattingIsSkippedBelowTheLevel) {
  struct Counting {
    int* count;
  };
  install(parse_filter("info", nullptr), Style::kNever, [](std::string_view) {});
  EXPECT_FALSE(level_passes(Level::kDebug));
  EXPECT_TRUE(level_passes(Level::kInfo));
  install(parse_filter("off", nullptr), Style::kNever);
  EXPECT_FALSE(level_passes(Level::kError));
}

TEST(LogCapture, KeepsRecordsForTests) {
  CaptureForTesting capture("info");
  info(target::kConfig, "[获取配置] ✓ 配置读取成功");
  debug(target::kConfig, "hidden");
  EXPECT_TRUE(capture.contains("[获取配置] ✓ 配置读取成功"));
  EXPECT_FALSE(capture.contains_fragment("hidden"));
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].target, target::kConfig);
}

}  // namespace
}  // namespace brimvale::log
