// The bound on a session's unanswered output follows the page's pace: what
// the page takes in the time a key may wait for its echo.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/terminal/terminal.h"

namespace brimvale::terminal {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kKiB = 1024;
constexpr OutputLimits kLimits{.unanswered = 4096 * kKiB,
                               .least_unanswered = 64 * kKiB,
                               .batch = 1024 * kKiB,
                               .answer_within = milliseconds(250)};

// A pace whose bound has been brought to `bound` by quick or slow answers.
OutputPace pace_at(std::size_t bound) {
  OutputPace pace(kLimits);
  while (pace.bound() < bound) {
    pace.held_back();
    pace.answered(pace.round(), milliseconds(10));
  }
  while (pace.bound() > bound) pace.answered(pace.round(), milliseconds(10000));
  EXPECT_EQ(pace.bound(), bound);
  return pace;
}

TEST(OutputPace, AnswersOutsideTheBandMoveTheBoundTowardThePagesPace) {
  struct Case {
    const char* name;
    std::size_t bound;
    milliseconds waited;
    bool held_back;
    std::size_t expected;
  };
  const Case cases[] = {
      // 1 MiB answered in 300 ms: the page takes 640 KiB in 187.5 ms, the
      // middle of the band.
      {"a late answer shrinks it", 1024 * kKiB, milliseconds(300), false, 640 * kKiB},
      {"by at most half at a time", 1024 * kKiB, milliseconds(5000), false, 512 * kKiB},
      {"never below the least", 64 * kKiB, milliseconds(5000), false, 64 * kKiB},
      {"an answer within the band keeps it", 1024 * kKiB, milliseconds(200), true, 1024 * kKiB},
      {"a quick answer doubles it while it holds the reader back", 1024 * kKiB, milliseconds(100), true,
       2048 * kKiB},
      {"but not while the output fits", 1024 * kKiB, milliseconds(100), false, 1024 * kKiB},
      {"never above the most", 4096 * kKiB, milliseconds(1), true, 4096 * kKiB},
  };
  for (const Case& c : cases) {
    OutputPace pace = pace_at(c.bound);
    if (c.held_back) pace.held_back();
    pace.answered(pace.round(), c.waited);
    EXPECT_EQ(pace.bound(), c.expected) << c.name;
  }
}

// One slow stretch of the page is seen by every answer already on its way:
// only the first of them counts, and the next change waits for the answer
// to output sent after it.
TEST(OutputPace, OneSlowStretchShrinksTheBoundOnce) {
  OutputPace pace = pace_at(2048 * kKiB);
  const std::uint64_t before = pace.round();
  pace.answered(before, milliseconds(1000));
  EXPECT_EQ(pace.bound(), 1024 * kKiB);
  for (int answer = 0; answer < 5; ++answer) pace.answered(before, milliseconds(1000));
  EXPECT_EQ(pace.bound(), 1024 * kKiB);
  pace.answered(pace.round(), milliseconds(1000));
  EXPECT_EQ(pace.bound(), 512 * kKiB);
}

TEST(OutputPace, StartsSmallAndSendsAQuarterOfTheBoundAtATime) {
  OutputPace pace(kLimits);
  EXPECT_EQ(pace.bound(), 256 * kKiB);
  EXPECT_EQ(pace.batch(), 64 * kKiB);
  EXPECT_EQ(pace_at(4096 * kKiB).batch(), 1024 * kKiB);
  OutputPace least = pace_at(64 * kKiB);
  EXPECT_EQ(least.batch(), 16 * kKiB);
  // Limits smaller than the defaults hold as given.
  OutputPace small({.unanswered = 8 * kKiB, .batch = 4 * kKiB});
  EXPECT_EQ(small.bound(), 8 * kKiB);
  EXPECT_EQ(small.batch(), 4 * kKiB);
}

}  // namespace
}  // namespace brimvale::terminal
