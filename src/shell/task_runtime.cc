#include "shell/task_runtime.h"

#include <sched.h>

#include <exception>
#include <system_error>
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
  workers_changed_.wait(lock, [&] { return workers_ == 0; });
}

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: tasks still running at exit are abandoned, not joined.
  static TaskRuntime* runtime = new TaskRuntime(cpus_available());
  return *runtime;
}

bool TaskRuntime::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    work_ready_.notify_one();
    return true;
  }
  // Every worker is busy: grow, so a blocked body never holds up the others.
  const bool is_base = workers_ < base_workers_;
  ++workers_;
  try {
    std::thread([this, is_base] { worker_loop(is_base); }).detach();
  } catch (const std::system_error& e) {
    --workers_;
    workers_changed_.notify_all();
    // A busy worker takes the task when it is free; with none alive it would
    // wait forever, so it is handed back instead.
    if (workers_ == 0) {
      queue_.pop_back();
      log::error(log::target::kMain, "[Main] 无法启动工作线程: {}", e.what());
      return false;
    }
    log::warn(log::target::kMain, "[Main] 无法启动工作线程: {}", e.what());
  }
  return true;
}

std::size_t TaskRuntime::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

bool TaskRuntime::wait_for_workers_at_most(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return workers_changed_.wait_for(lock, timeout, [&] { return workers_ <= count; });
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
    // The task's captures go before the lock is taken again: their
    // destructors may spawn tasks of their own.
    task = nullptr;
    lock.lock();
  }
  --workers_;
  workers_changed_.notify_all();
}

}  // namespace brimvale::shell
