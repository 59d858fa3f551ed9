#include "kova/shell/qt_scheduler.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstdint>

namespace kova::shell {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {
  timer_fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd_ >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(timer_fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      std::uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t got = ::read(timer_fd_, &expirations, sizeof(expirations));
      run_due();
    });
  }
  fallback_.setSingleShot(true);
  fallback_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&fallback_, &QTimer::timeout, this, [this] { run_due(); });
}

QtScheduler::~QtScheduler() {
  notifier_.reset();
  if (timer_fd_ >= 0) ::close(timer_fd_);
}

surface_session::Scheduler::TaskId QtScheduler::after(std::chrono::nanoseconds delay, Task task) {
  const TaskId id = ++next_;
  const auto due = now() + std::max(delay, std::chrono::nanoseconds::zero());
  tasks_.emplace(std::pair(due, id), std::move(task));
  due_.emplace(id, due);
  arm();
  return id;
}

void QtScheduler::cancel(TaskId id) {
  const auto it = due_.find(id);
  if (it == due_.end()) return;
  tasks_.erase(std::pair(it->second, id));
  due_.erase(it);
  arm();
}

void QtScheduler::post(Task task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtScheduler::run_due() {
  // One task at a time, taken out first: a task may schedule or cancel
  // others. Only what was due on entry runs now, so a task that schedules
  // itself again at once waits for the next turn of the event loop.
  const auto entered = now();
  while (!tasks_.empty() && tasks_.begin()->first.first <= entered) {
    auto node = tasks_.extract(tasks_.begin());
    due_.erase(node.key().second);
    node.mapped()();
  }
  arm();
}

void QtScheduler::arm() {
  if (timer_fd_ < 0) {
    if (tasks_.empty()) {
      fallback_.stop();
      return;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(tasks_.begin()->first.first - now());
    fallback_.start(static_cast<int>(std::max<std::int64_t>(0, left.count())));
    return;
  }
  itimerspec when{};
  if (!tasks_.empty()) {
    // An absolute time on the boot clock; zero would disarm, so a task
    // already due asks for the first nanosecond.
    const auto due = std::max(tasks_.begin()->first.first, std::chrono::nanoseconds(1));
    when.it_value.tv_sec = static_cast<time_t>(due.count() / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(due.count() % 1'000'000'000);
  }
  ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

}  // namespace kova::shell
