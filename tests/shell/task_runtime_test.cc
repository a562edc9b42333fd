// The elastic task runtime: it grows while every worker is blocked, shrinks
// back to its base size when idle, survives throwing tasks and drains its
// queue before it ends.
#include "shell/task_runtime.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "support/log.h"

namespace brimvale::shell {
namespace {

using namespace std::chrono_literals;

// Counts finished tasks and lets tests wait for a number of them.
class Counter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_for(int count, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
  }
  int value() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Blocks tasks until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(TaskRuntime, BaseSizeIsTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(cpus_available(), static_cast<std::size_t>(CPU_COUNT(&set)));

  // Narrowed to one CPU, the count follows (hardware_concurrency would not).
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(cpus_available(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);

  EXPECT_EQ(TaskRuntime(0).base_workers(), 1u);
  EXPECT_EQ(TaskRuntime(3).base_workers(), 3u);
}

TEST(TaskRuntime, BlockedWorkersDoNotStarveNewTasks) {
  TaskRuntime runtime(cpus_available());
  Gate gate;
  Counter started, finished;
  const int blocked = static_cast<int>(runtime.base_workers()) * 2;
  for (int i = 0; i < blocked; ++i) {
    runtime.spawn([&] {
      started.add();
      gate.wait();
    });
  }
  ASSERT_TRUE(started.wait_for(blocked));

  for (int i = 0; i < 20; ++i) runtime.spawn([&] { finished.add(); });
  ASSERT_TRUE(finished.wait_for(20)) << "tasks starved behind blocked workers";
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(blocked + 1));
  gate.open();
}

TEST(TaskRuntime, ShrinksToItsBaseSizeWhenIdle) {
  TaskRuntime runtime(2, /*idle_timeout=*/20ms);
  Gate gate;
  Counter started;
  for (int i = 0; i < 8; ++i) {
    runtime.spawn([&] {
      started.add();
      gate.wait();
    });
  }
  ASSERT_TRUE(started.wait_for(8));
  EXPECT_EQ(runtime.worker_count(), 8u);
  gate.open();
  ASSERT_TRUE(runtime.wait_for_workers_at_most(2, 20s));
  EXPECT_EQ(runtime.worker_count(), 2u);  // base workers stay

  // Still serving afterwards.
  Counter finished;
  for (int i = 0; i < 5; ++i) runtime.spawn([&] { finished.add(); });
  EXPECT_TRUE(finished.wait_for(5));
}

TEST(TaskRuntime, ThrowingTaskIsLoggedAndTheWorkerLivesOn) {
  log::CaptureForTesting capture;
  Counter finished;
  {
    TaskRuntime runtime(1);
    runtime.spawn([] { throw std::runtime_error("kaputt"); });
    runtime.spawn([] { throw 7; });
    runtime.spawn([&] { finished.add(); });
    ASSERT_TRUE(finished.wait_for(1));
    // A worker that ran a throwing task is still there for the next one.
    for (int i = 0; i < 10; ++i) runtime.spawn([&] { finished.add(); });
    ASSERT_TRUE(finished.wait_for(11));
  }  // ending waits for every worker, so every log line is written
  EXPECT_TRUE(capture.contains("[Main] 任务异常结束: kaputt"));
  EXPECT_TRUE(capture.contains("[Main] 任务异常结束"));
}

TEST(TaskRuntime, EndingDrainsTheQueue) {
  Counter finished;
  {
    TaskRuntime runtime(1);
    Gate gate;
    runtime.spawn([&] { gate.wait(); });
    for (int i = 0; i < 50; ++i) runtime.spawn([&] { finished.add(); });
    gate.open();
  }
  EXPECT_EQ(finished.value(), 50);
}

TEST(TaskRuntime, TaskCapturesMaySpawnWhenReleased) {
  // The last owner of a capture is the worker; its release queues more work,
  // which must not find the runtime's lock still held.
  TaskRuntime runtime(1);
  Gate gate;
  Counter finished;
  std::shared_ptr<void> spawns_on_release(nullptr, [&](void*) { runtime.spawn([&] { finished.add(); }); });
  runtime.spawn([&gate, spawns_on_release] { gate.wait(); });
  spawns_on_release.reset();
  gate.open();
  EXPECT_TRUE(finished.wait_for(1));
}

}  // namespace
}  // namespace brimvale::shell
