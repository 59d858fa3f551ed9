// The session's scheduler on the Qt main thread: posts are queued calls
// (safe from any thread), and the clock is the boot-time clock, which keeps
// counting while the computer sleeps. Timed tasks fall due on that clock
// too: one timer descriptor on CLOCK_BOOTTIME, armed for the earliest task,
// so a pause that spans a sleep ends on waking rather than running on for
// its remainder (a QTimer's clock stops while the machine sleeps).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include "kova/surface_session/scheduler.h"

namespace kova::shell {

class QtScheduler final : public QObject, public surface_session::Scheduler {
  Q_OBJECT

 public:
  explicit QtScheduler(QObject* parent = nullptr);
  ~QtScheduler() override;

  TaskId after(std::chrono::nanoseconds delay, Task task) override;
  void cancel(TaskId id) override;
  void post(Task task) override;
  [[nodiscard]] std::chrono::nanoseconds now() const override {
    return surface_session::boot_time_now();
  }
  [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }

 private:
  void run_due();
  void arm();

  TaskId next_ = 0;
  // Due time on the boot clock and id: the earliest first, ties in order.
  std::map<std::pair<std::chrono::nanoseconds, TaskId>, Task> tasks_;
  std::map<TaskId, std::chrono::nanoseconds> due_;
  int timer_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  // Where no timer descriptor could be made.
  QTimer fallback_;
};

}  // namespace kova::shell
