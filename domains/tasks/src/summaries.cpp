#include "kova/tasks/summaries.h"

#include <algorithm>
#include <limits>
#include <map>


namespace kova::tasks {
namespace {

namespace c = kova::contracts;
namespace cd = kova::contracts::day;

constexpr std::int64_t kSecondsPerDay = 86400;

void count(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// Whether `instant` falls on `today`'s local date.
bool is_today(c::Timestamp instant, const std::optional<c::CivilDate>& today,
              std::int32_t offset_seconds) {
  return today && local_date(instant, offset_seconds) == today;
}

}  // namespace

std::optional<c::CivilDate> local_date(c::Timestamp instant, std::int32_t offset_seconds) {
  const std::int64_t local = instant.seconds() + offset_seconds;
  std::int64_t days = local / kSecondsPerDay;
  if (local % kSecondsPerDay < 0) --days;
  return c::CivilDate::from_days_since_epoch(days);
}

namespace max_day_operation_mentions {

std::optional<OperationSummary> day_operation_summary(std::span<const HistoryEntry> entries,
                                                      LocalNow now) {
  constexpr std::size_t kMentions = 3;
  const std::optional<c::CivilDate> today = local_date(now.utc, now.offset_seconds);
  OperationSummary summary;
  std::size_t kept = 0;
  for (const HistoryEntry& entry : entries) {
    if (entry.state != "succeeded" || !entry.terminal_at ||
        !is_today(*entry.terminal_at, today, now.offset_seconds)) {
      continue;
    }
    if (++kept <= kMentions) {
      summary.mentions.push_back(entry.capability);
    } else {
      count(summary.further);
    }
  }
  if (kept == 0) return std::nullopt;
  return summary;
}

}  // namespace max_day_operation_mentions

namespace daily_brief {

std::optional<DailyBrief> daily_brief(std::span<const cd::TaskProjection> tasks, LocalNow now) {
  if (tasks.empty()) return std::nullopt;
  const std::optional<c::CivilDate> today = local_date(now.utc, now.offset_seconds);
  const cd::TaskProjection* first_overdue = nullptr;
  const cd::TaskProjection* first_later = nullptr;
  std::uint64_t overdue = 0;
  std::uint64_t later_today = 0;
  // The earliest due time wins; among equal ones the first in list order.
  auto earliest = [](const cd::TaskProjection*& best, const cd::TaskProjection& task) {
    if (best == nullptr || *task.due_at < *best->due_at) best = &task;
  };
  for (const cd::TaskProjection& task : tasks) {
    if (task.state != cd::TaskState::Open || !task.due_at) continue;
    if (*task.due_at <= now.utc) {
      count(overdue);
      earliest(first_overdue, task);
    } else if (is_today(*task.due_at, today, now.offset_seconds)) {
      count(later_today);
      earliest(first_later, task);
    }
  }
  const cd::TaskProjection* focus = first_overdue != nullptr ? first_overdue : first_later;
  if (focus == nullptr) return std::nullopt;
  return DailyBrief{.focus_title = focus->title, .overdue = overdue, .later_today = later_today};
}

}  // namespace daily_brief

namespace day_summary {

std::optional<DaySummary> day_summary(std::span<const cd::TaskProjection> tasks, LocalNow now) {
  const std::optional<c::CivilDate> today = local_date(now.utc, now.offset_seconds);
  DaySummary summary;
  for (const cd::TaskProjection& task : tasks) {
    if (task.state == cd::TaskState::Completed) {
      if (task.completed_at && is_today(*task.completed_at, today, now.offset_seconds)) {
        count(summary.completed_today);
      }
    } else if (task.due_at) {
      if (*task.due_at < now.utc) {
        count(summary.overdue);
      } else if (is_today(*task.due_at, today, now.offset_seconds)) {
        count(summary.due_later_today);
      }
    }
  }
  if (summary == DaySummary{}) return std::nullopt;
  return summary;
}

}  // namespace day_summary

namespace week_summary {

WeekSummary week_summary(std::span<const cd::TaskProjection> tasks, LocalNow now) {
  constexpr std::int64_t kWeekDays = 7;
  WeekSummary summary;
  const std::optional<c::CivilDate> today = local_date(now.utc, now.offset_seconds);
  if (!today) return summary;
  const std::int64_t last = today->days_since_epoch();
  std::map<c::Uuid, std::uint64_t> by_project;
  for (const cd::TaskProjection& task : tasks) {
    if (task.removed_at || task.state != cd::TaskState::Completed || !task.completed_at) continue;
    const std::optional<c::CivilDate> day = local_date(*task.completed_at, now.offset_seconds);
    if (!day || day->days_since_epoch() > last || day->days_since_epoch() <= last - kWeekDays) {
      continue;
    }
    count(summary.closed);
    if (task.project_id) count(by_project[*task.project_id]);
  }
  for (const auto& [id, closed] : by_project) summary.projects.push_back({id, closed});
  return summary;
}

}  // namespace week_summary

}  // namespace kova::tasks
