// The Windows forms of the status: tasklist's memory column and PowerShell's
// process age, kept for a Win32 backend.
#include "commands/service/tasklist.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "commands/service/service_status.h"

namespace brimvale::service {
namespace {

// One case: tasklist output parsed for pid 10412 and the megabytes it should yield; nullopt means
// no line gives a value.
struct MemoryCase {
  const char* name;
  const char* output;
  std::optional<double> expected;
};

// Commas are dropped as thousands separators and the kilobytes divided by 1024: "45,678 K" is
// 45678 / 1024 = 44.607421875. A period stays a decimal point, so 45.678 / 1024. Lines that fail
// are passed over and the next line is tried.
TEST(TasklistMemory, ReadsTheTenthPieceOfTheFirstMatchingLine) {
  const std::vector<MemoryCase> cases = {
      {"thousands with commas", "\"node.exe\",\"10412\",\"Console\",\"1\",\"45,678 K\"\r\n", 44.607421875},
      {"period is not a separator", "\"node.exe\",\"10412\",\"Console\",\"1\",\"45.678 K\"", 45.678 / 1024},
      {"lower-case k", "\"node.exe\",\"10412\",\"Console\",\"1\",\"1,024 k\"", 1.0},
      {"other pid only", "\"node.exe\",\"999\",\"Console\",\"1\",\"45,678 K\"", std::nullopt},
      {"too few pieces then a good line",
       "10412 INFO: no tasks\n\"node.exe\",\"10412\",\"Console\",\"1\",\"2,048 K\"\n", 2.0},
      {"unreadable column then a good line",
       "\"node.exe\",\"10412\",\"Console\",\"1\",\"N/A\"\n\"node.exe\",\"10412\",\"Console\",\"1\",\"3,072 K\"", 3.0},
      {"empty output", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_tasklist_memory_mb(c.output, 10412);
    // Presence is checked first, so that a missing value stops the case before the dereference
    // below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      // A near-equal comparison, since 45.678 / 1024 has no exact binary value.
      EXPECT_DOUBLE_EQ(*got, *c.expected) << c.name;
    }
  }
  EXPECT_EQ(tasklist_arguments(7), (std::vector<std::string>{"/FI", "PID eq 7", "/FO", "CSV", "/NH"}));
}

// 12.9 drops its fraction to give 12, negatives and NaN give 0, and 1e30 clamps to the largest
// uint64. Surrounding whitespace is ignored, while empty or non-numeric text gives nullopt.
TEST(UptimeSeconds, SaturatesLikeAFloatToIntegerCast) {
  EXPECT_EQ(parse_uptime_seconds(" 12.9\r\n"), 12u);
  EXPECT_EQ(parse_uptime_seconds("-3"), 0u);
  EXPECT_EQ(parse_uptime_seconds("NaN"), 0u);
  EXPECT_EQ(parse_uptime_seconds("1e30"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_uptime_seconds(""), std::nullopt);
  EXPECT_EQ(parse_uptime_seconds("twelve"), std::nullopt);
  // The pid goes into the expression as its second argument, and the expression's result is the
  // text parse_uptime_seconds reads.
  EXPECT_EQ(uptime_powershell_arguments(5)[1],
            "(New-TimeSpan -Start (Get-Process -Id 5 -ErrorAction SilentlyContinue).StartTime -End "
            "(Get-Date)).TotalSeconds");
}

}  // namespace
}  // namespace brimvale::service
