// The window's own reloads after its web process ended: a few a minute, then
// none until the oldest of them is a minute old.
#include "platform/gtk/reload_limit.h"

#include <gtest/gtest.h>

namespace brimvale::gtk {
namespace {

using std::chrono::seconds;

TEST(ReloadLimit, AFewAMinuteThenNoneUntilTheOldestIsAMinuteOld) {
  const ReloadLimit::Clock::time_point start{};
  struct Step {
    seconds at;
    bool allowed;
  };
  const Step steps[] = {
      {seconds(0), true},   {seconds(10), true}, {seconds(20), true},
      {seconds(30), false},  // a fourth within the minute
      {seconds(59), false},
      {seconds(60), true},   // the first is a minute old
      {seconds(61), false},  // the ones at 10 and 20 still count
      {seconds(200), true},  {seconds(201), true}, {seconds(202), true}, {seconds(203), false},
  };
  ReloadLimit limit;
  for (const Step& step : steps) EXPECT_EQ(limit.take(start + step.at), step.allowed) << step.at.count() << " s";
}

}  // namespace
}  // namespace brimvale::gtk
