// Work handed to the main loop: a piece that throws must not end the
// process, and a worker waiting on it is told it did not complete.
#include "platform/gtk/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace brimvale::gtk {
namespace {

// Runs the default main context until `done` holds.
void iterate_until(const std::atomic<bool>& done) {
  while (!done.load()) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainLoop, ThrowingWorkIsDroppedAndLaterWorkStillRuns) {
  mark_main_thread();
  std::atomic<bool> later_ran{false};
  post_to_main([] { throw std::runtime_error("posted work failed"); });
  post_to_main([&] { later_ran = true; });
  iterate_until(later_ran);
  EXPECT_TRUE(later_ran);
}

TEST(MainLoop, AWorkerWaitingOnThrowingWorkGetsFalse) {
  mark_main_thread();
  std::atomic<bool> answered{false};
  auto waited = std::async(std::launch::async, [&] {
    const bool completed = run_on_main([] { throw std::runtime_error("work failed"); });
    const bool next = run_on_main([] {});
    answered = true;
    g_main_context_wakeup(nullptr);
    return std::make_pair(completed, next);
  });
  iterate_until(answered);
  const auto [completed, next] = waited.get();
  EXPECT_FALSE(completed);
  EXPECT_TRUE(next);
}

TEST(MainLoop, AWorkerWaitingWhenTheLoopEndsGetsFalse) {
  mark_main_thread();
  std::atomic<bool> ran{false};
  auto waited = std::async(std::launch::async, [&] { return run_on_main([&] { ran = true; }); });
  // The worker's work is queued, then the loop ends before it runs.
  while (!g_main_context_pending(nullptr)) std::this_thread::yield();
  mark_loop_ended();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the worker still waits";
  EXPECT_FALSE(waited.get());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace brimvale::gtk
