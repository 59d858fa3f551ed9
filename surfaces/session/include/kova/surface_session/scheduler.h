// The session's thread and clocks, injected so that tests run in virtual
// time (see RunLoop for the real one, and the shell's Qt adapter).
//
//   auto id = scheduler.after(100ms, [&] { poll(); });   // on the session's thread
//   scheduler.cancel(id);                                // it will not run
//   scheduler.post([&] { drain(); });                    // from any thread
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kova::surface_session {

class Scheduler {
 public:
  using TaskId = std::uint64_t;
  using Task = std::function<void()>;

  virtual ~Scheduler() = default;
  // Runs `task` on the session's thread once `delay` has passed on the
  // monotonic clock (now()). Call on the session's thread.
  virtual TaskId after(std::chrono::nanoseconds delay, Task task) = 0;
  // Drops a task that has not run; an unknown or finished id is ignored.
  virtual void cancel(TaskId id) = 0;
  // Runs `task` on the session's thread soon, in the order posted. Any thread.
  virtual void post(Task task) = 0;
  // A monotonic clock that keeps counting while the computer sleeps.
  [[nodiscard]] virtual std::chrono::nanoseconds now() const = 0;
  // The wall clock, for the feed's working times.
  [[nodiscard]] virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

// The boot-time clock (CLOCK_BOOTTIME): monotonic, counts time asleep.
[[nodiscard]] std::chrono::nanoseconds boot_time_now() noexcept;

// A real scheduler whose tasks run on the thread that calls run_until.
class RunLoop final : public Scheduler {
 public:
  TaskId after(std::chrono::nanoseconds delay, Task task) override;
  void cancel(TaskId id) override;
  void post(Task task) override;
  [[nodiscard]] std::chrono::nanoseconds now() const override { return boot_time_now(); }
  [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }

  // Runs tasks as they fall due until `done` holds (checked after every
  // task, and every 10 ms while none is due) or `limit` has passed; gives
  // whether `done` held.
  bool run_until(const std::function<bool()>& done, std::chrono::nanoseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  TaskId next_id_ = 0;
  // Due time and id: tasks fall due in time order, posted ones (due 0) first.
  std::map<std::pair<std::chrono::nanoseconds, TaskId>, Task> tasks_;
};

}  // namespace kova::surface_session
