// The counts behind the spoken day summary, the morning and evening brief and
// the brief's mention of the day's operations. Pure: the current time and
// the user's offset from UTC come from the caller.
//
//   LocalNow now{.utc = clock_now, .offset_seconds = 3 * 3600};
//   if (auto brief = daily_brief::daily_brief(tasks, now)) say(brief->focus_title.str());
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"

namespace kova::tasks {

// The current instant and the user's fixed offset east of UTC, in seconds.
// Today, and the local date of any instant, is the UTC date of the instant
// shifted by the offset.
struct LocalNow {
  contracts::Timestamp utc;
  std::int32_t offset_seconds = 0;
  friend bool operator==(const LocalNow&, const LocalNow&) = default;
};

// The local date of `instant`; none when it falls outside the dates the
// contracts can hold.
[[nodiscard]] std::optional<contracts::CivilDate> local_date(contracts::Timestamp instant,
                                                             std::int32_t offset_seconds);

namespace max_day_operation_mentions {

// One entry of the operation history, newest first as the history reads it.
struct HistoryEntry {
  std::optional<std::string> capability;            // the plan's capability text
  std::optional<contracts::Timestamp> terminal_at;  // when the operation ended
  std::string state;                                // the journal state text
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct OperationSummary {
  std::vector<std::optional<std::string>> mentions;  // at most three
  std::uint64_t further = 0;
  friend bool operator==(const OperationSummary&, const OperationSummary&) = default;
};

// The operations that succeeded today (local date of their end), in input
// order: the first three and the number of the others; none when no
// operation qualifies.
[[nodiscard]] std::optional<OperationSummary> day_operation_summary(
    std::span<const HistoryEntry> entries, LocalNow now);

}  // namespace max_day_operation_mentions

namespace daily_brief {

struct DailyBrief {
  contracts::day::TaskTitle focus_title;
  std::uint64_t overdue = 0;
  std::uint64_t later_today = 0;
  friend bool operator==(const DailyBrief&, const DailyBrief&) = default;
};

// Over the open tasks with a due time: overdue when due no later than now
// (equal counts), else later today when due on today's local date. The
// focus is the earliest overdue task, or without one the earliest later
// today (the first in list order among equal times). None without either
// kind of task. Counters saturate.
[[nodiscard]] std::optional<DailyBrief> daily_brief(
    std::span<const contracts::day::TaskProjection> tasks, LocalNow now);

}  // namespace daily_brief

namespace day_summary {

struct DaySummary {
  std::uint64_t completed_today = 0;
  std::uint64_t due_later_today = 0;
  std::uint64_t overdue = 0;
  friend bool operator==(const DaySummary&, const DaySummary&) = default;
};

// Completed tasks whose completion falls on today's local date; open tasks
// due strictly before now (overdue) or later on today's local date (a task
// due exactly now is due later today). None when all three are zero.
// Counters saturate.
[[nodiscard]] std::optional<DaySummary> day_summary(
    std::span<const contracts::day::TaskProjection> tasks, LocalNow now);

}  // namespace day_summary

namespace week_summary {

struct ProjectClosed {
  contracts::Uuid project_id;
  std::uint64_t closed = 0;
  friend bool operator==(const ProjectClosed&, const ProjectClosed&) = default;
};

struct WeekSummary {
  std::uint64_t closed = 0;
  std::vector<ProjectClosed> projects;  // ascending project identifier
  friend bool operator==(const WeekSummary&, const WeekSummary&) = default;
};

// The tasks completed, and not removed, on today's local date or one of the
// six local dates before it, and how many of them each project holds.
// Counters saturate.
[[nodiscard]] WeekSummary week_summary(std::span<const contracts::day::TaskProjection> tasks,
                                       LocalNow now);

}  // namespace week_summary

}  // namespace kova::tasks
