#include "kova/node_host/due_lists.h"

#include <algorithm>
#include <optional>

namespace kova::node_host {
namespace {

using contracts::Timestamp;
using contracts::day::TaskProjection;
using contracts::day::TaskState;

// `instant` less the recent window, to the nanosecond; the epoch for an
// instant so early that the difference leaves the time range.
Timestamp due_list_window_start(Timestamp instant) {
  return Timestamp::from_parts(instant.seconds() - kRecentSeconds, instant.nanos())
      .value_or(Timestamp{});
}

bool due_list_after(const std::optional<Timestamp>& moment, Timestamp start) {
  return moment && *moment > start;
}

}  // namespace

std::vector<TaskProjection> upcoming_tasks(std::span<const TaskProjection> tasks, Timestamp now) {
  const Timestamp start = due_list_window_start(now);
  std::vector<TaskProjection> kept;
  for (const TaskProjection& task : tasks) {
    if (task.state == TaskState::Open && due_list_after(task.due_at, start)) kept.push_back(task);
  }
  std::ranges::stable_sort(
      kept, [](const TaskProjection& a, const TaskProjection& b) { return *a.due_at > *b.due_at; });
  if (kept.size() > kDueListTasks) kept.erase(kept.begin() + kDueListTasks, kept.end());
  return kept;
}

std::vector<TaskProjection> recently_fired_open_tasks(std::span<const TaskProjection> tasks,
                                                      Timestamp reference) {
  const Timestamp start = due_list_window_start(reference);
  std::vector<TaskProjection> kept;
  for (const TaskProjection& task : tasks) {
    if (task.state == TaskState::Open && due_list_after(task.due_fired_at, start))
      kept.push_back(task);
  }
  return kept;
}

std::vector<TaskProjection> fired_reminders(std::span<const TaskProjection> tasks, Timestamp now) {
  std::vector<TaskProjection> kept = recently_fired_open_tasks(tasks, now);
  std::ranges::stable_sort(kept, [](const TaskProjection& a, const TaskProjection& b) {
    return *a.due_fired_at > *b.due_fired_at;
  });
  if (kept.size() > kDueListTasks) kept.erase(kept.begin() + kDueListTasks, kept.end());
  return kept;
}

}  // namespace kova::node_host
