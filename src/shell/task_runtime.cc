#include "shell/task_runtime.h"

#include <sched.h>

#include <exception>
#include <thread>

#include "support/log.h"

namespace brimvale::shell {

std::size_t cpus_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return 1;
}

TaskRuntime::TaskRuntime(std::size_t base_workers, std::chrono::milliseconds idle_timeout)
    : base_workers_(base_workers == 0 ? 1 : base_workers), idle_timeout_(idle_timeout) {}

TaskRuntime::~TaskRuntime() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  all_done_.wait(lock, [&] { return workers_ == 0; });
}

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: tasks still running at exit are abandoned, not joined.
  static TaskRuntime* runtime = new TaskRuntime(cpus_available());
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    work_ready_.notify_one();
    return;
  }
  // Every worker is busy: grow, so a blocked body never holds up the others.
  const bool is_base = workers_ < base_workers_;
  ++workers_;
  std::thread([this, is_base] { worker_loop(is_base); }).detach();
}

std::size_t TaskRuntime::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

void TaskRuntime::worker_loop(bool is_base) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke;
      if (is_base) {
        work_ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        woke = true;
      } else {
        woke = work_ready_.wait_for(lock, idle_timeout_, [&] { return !queue_.empty() || stopping_; });
      }
      --idle_;
      if (!woke) break;  // an extra worker idle for too long ends
      continue;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log::error(log::target::kMain, "[Main] 任务异常结束: {}", e.what());
    } catch (...) {
      log::error(log::target::kMain, "[Main] 任务异常结束");
    }
    lock.lock();
  }
  if (--workers_ == 0) all_done_.notify_all();
}

}  // namespace brimvale::shell
