// The shared runtime that runs every page command as a task of its own.
//
// Command bodies block (child processes, sleeps, waits without a limit), so a
// fixed pool would starve: when every worker is busy a new one is started, and
// workers above the base size end after a while idle. The base size is the
// number of CPUs this process may run on (its affinity), or what a test sets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace brimvale::shell {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t base_workers,
                       std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  // Waits for the queue to drain and the workers to end.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // The process-wide runtime, created on first use.
  static TaskRuntime& shared();

  // Queues `task` and returns at once. The task should not throw; one that
  // does is logged and its worker lives on. Answers false only when no
  // worker exists and none could be started: the task was not queued.
  bool spawn(std::function<void()> task);

  std::size_t base_workers() const { return base_workers_; }
  // Workers alive now (for tests and benchmarks).
  std::size_t worker_count() const;
  // Blocks until at most `count` workers are alive or `timeout` passes;
  // answers whether the count was reached (for tests of the shrinking).
  bool wait_for_workers_at_most(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void worker_loop(bool is_base);

  const std::size_t base_workers_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  mutable std::condition_variable workers_changed_;
  std::deque<std::function<void()>> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// CPUs in this process's affinity mask (at least 1).
std::size_t cpus_available();

}  // namespace brimvale::shell
