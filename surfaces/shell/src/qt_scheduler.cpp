#include "kova/shell/qt_scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kova::shell {

surface_session::Scheduler::TaskId QtScheduler::after(std::chrono::nanoseconds delay, Task task) {
  const TaskId id = ++next_;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
  timer->setInterval(static_cast<int>(std::max<std::int64_t>(0, ms.count())));
  QObject::connect(timer.get(), &QTimer::timeout, this, [this, id, task = std::move(task)] {
    // The timer goes first: the task may schedule or cancel others.
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second.release()->deleteLater();
    timers_.erase(it);
    task();
  });
  timer->start();
  timers_.emplace(id, std::move(timer));
  return id;
}

void QtScheduler::cancel(TaskId id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  timers_.erase(it);
}

void QtScheduler::post(Task task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace kova::shell
