// The two lists of tasks the palette's "now" items come from: the tasks due
// soon and the tasks whose reminder went off lately. Both take the current
// tasks as the day store reads them and keep the records they select in
// their order; neither reads anything itself.
//
//   auto due = upcoming_tasks(tasks, now);            // at most 8, latest due first
//   auto fired = recently_fired_open_tasks(tasks, now);  // fired in the last 24 hours
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"

namespace kova::node_host {

// How many tasks a due list holds at most.
inline constexpr std::size_t kDueListTasks = 8;
// The seconds a due time or a fired reminder stays recent.
inline constexpr std::int64_t kRecentSeconds = 86400;

// The open tasks with a due time less than 24 hours before `now`, or any
// time after it, sorted by due time with the latest first (tasks due at the
// same moment keep their order); the first kDueListTasks of them.
[[nodiscard]] std::vector<contracts::day::TaskProjection> upcoming_tasks(
    std::span<const contracts::day::TaskProjection> tasks, contracts::Timestamp now);

// The open tasks whose reminder fired less than 86400 s before `reference`,
// or after it, in their order.
[[nodiscard]] std::vector<contracts::day::TaskProjection> recently_fired_open_tasks(
    std::span<const contracts::day::TaskProjection> tasks, contracts::Timestamp reference);

// The reminders that went off lately as the palette lists them: the
// recently fired open tasks, the latest fired first, at most kDueListTasks.
[[nodiscard]] std::vector<contracts::day::TaskProjection> fired_reminders(
    std::span<const contracts::day::TaskProjection> tasks, contracts::Timestamp now);

}  // namespace kova::node_host
