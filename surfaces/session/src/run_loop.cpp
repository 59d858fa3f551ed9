/*
 * Keeps tasks ordered by due time and then id, and runs them one at a time on the thread that
 * calls run_until(). after(), cancel() and post() change that order under the mutex, and a new
 * task wakes the waiting loop.
 */
#include <time.h>

#include <algorithm>

#include "kova/surface_session/scheduler.h"

namespace kova::surface_session {

namespace {
constexpr std::chrono::milliseconds kRecheck{10};
}  // namespace

std::chrono::nanoseconds boot_time_now() noexcept {
  timespec now{};
  // This clock also counts time the system spends suspended, which the monotonic clock leaves out.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

Scheduler::TaskId RunLoop::after(std::chrono::nanoseconds delay, Task task) {
  const std::lock_guard lock(mutex_);
  const TaskId id = ++next_id_;
  tasks_.emplace(std::pair(now() + delay, id), std::move(task));
  wake_.notify_all();
  return id;
}

void RunLoop::cancel(TaskId id) {
  const std::lock_guard lock(mutex_);
  // The key starts with the time, so an id is found by walking; a task already taken to run is no
  // longer here.
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->first.second == id) {
      tasks_.erase(it);
      return;
    }
  }
}

void RunLoop::post(Task task) {
  const std::lock_guard lock(mutex_);
  const TaskId id = ++next_id_;
  // Time zero is due at once, and rising ids keep posted tasks in order.
  tasks_.emplace(std::pair(std::chrono::nanoseconds::zero(), id), std::move(task));
  wake_.notify_all();
}

bool RunLoop::run_until(const std::function<bool()>& done, std::chrono::nanoseconds limit) {
  const auto end = now() + limit;
  while (!done()) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      while (true) {
        const auto current = now();
        if (current >= end) return done();
        if (done()) return true;
        if (!tasks_.empty() && tasks_.begin()->first.first <= current) break;
        // `done` may also turn on what no task does (a file, a process):
        // it is checked at least every kRecheck.
        auto until = std::min(end, current + kRecheck);
        if (!tasks_.empty() && tasks_.begin()->first.first < until)
          until = tasks_.begin()->first.first;
        wake_.wait_for(lock, until - current);
      }
      task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
    }
    // The mutex is free here, so a task may call after(), cancel() or post() itself.
    task();
  }
  return true;
}

}  // namespace kova::surface_session
