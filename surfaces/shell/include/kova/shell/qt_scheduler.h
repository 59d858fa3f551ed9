// The session's scheduler on the Qt main thread: timers are single-shot
// QTimers, posts are queued calls (safe from any thread), and the clock is
// the boot-time clock, which keeps counting while the computer sleeps.
#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "kova/surface_session/scheduler.h"

namespace kova::shell {

class QtScheduler final : public QObject, public surface_session::Scheduler {
  Q_OBJECT

 public:
  explicit QtScheduler(QObject* parent = nullptr) : QObject(parent) {}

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
  TaskId next_ = 0;
  std::map<TaskId, std::unique_ptr<QTimer>> timers_;
};

}  // namespace kova::shell
