/*
 * Clips the blocking events to the window, sorts them and sweeps a cursor over them to collect the
 * free gaps, then hands each open task the earliest gap with room. A placed task eats its gap from
 * the front, so the gaps stay in time order and shrink as tasks are placed. The order of the tasks
 * therefore decides who gets the early slots, and the free time has to be summed before placing
 * starts.
 */
#include "kova/calendar/day_plan.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kova::calendar::day_plan {

namespace cal = contracts::calendar;
using contracts::Timestamp;

namespace {

using Interval = std::pair<Timestamp, Timestamp>;

std::optional<Timestamp> plus_seconds(Timestamp instant, std::int64_t seconds) {
  return Timestamp::from_parts(instant.seconds() + seconds, instant.nanos());
}

// Whole seconds from `a` to a later `b`, rounded down.
std::int64_t whole_seconds(Timestamp a, Timestamp b) {
  // From 10 s 900 ns to 12 s 100 ns the seconds differ by 2, but only 1 whole second has passed.
  return b.seconds() - a.seconds() - (b.nanos() < a.nanos() ? 1 : 0);
}

std::optional<Interval> busy_interval(const cal::CalendarEvent& event, contracts::CivilDate day,
                                      Timestamp from, Timestamp to) {
  if (!validation::blocks(event)) return std::nullopt;
  if (event.all_day) {
    // The end date is exclusive: an event from the 3rd to the 5th blocks the 3rd and the 4th.
    if (day >= event.start.utc_date() && day < event.end.utc_date()) return Interval{from, to};
    return std::nullopt;
  }
  const Timestamp start = std::max(event.start, from);
  const Timestamp end = std::min(event.end, to);
  if (!(start < end)) return std::nullopt;
  return Interval{start, end};
}

// The tasks considered, in placing order, and whether some were left out.
std::pair<std::vector<const contracts::day::TaskProjection*>, bool> considered_tasks(
    const std::vector<contracts::day::TaskProjection>& tasks) {
  std::vector<const contracts::day::TaskProjection*> open;
  for (const auto& task : tasks) {
    if (task.state == contracts::day::TaskState::Completed) continue;
    open.push_back(&task);
    // Stops at the 65th open task, which only proves that some were left out and is dropped below.
    // The cut follows input order, before sorting by due time.
    if (open.size() > kMaxConsideredTasks) break;
  }
  const bool truncated = open.size() > kMaxConsideredTasks;
  if (truncated) open.pop_back();
  std::stable_sort(open.begin(), open.end(), [](const auto* a, const auto* b) {
    if (a->due_at.has_value() != b->due_at.has_value()) return a->due_at.has_value();
    if (a->due_at && *a->due_at != *b->due_at) return *a->due_at < *b->due_at;
    return a->task_id.uuid().bytes() < b->task_id.uuid().bytes();
  });
  return {std::move(open), truncated};
}

}  // namespace

std::expected<DayProposal, CalendarError> propose_day(
    const std::vector<cal::CalendarEvent>& events,
    const std::vector<contracts::day::TaskProjection>& tasks, contracts::CivilDate day,
    Timestamp from, Timestamp to, std::uint16_t slot_minutes) {
  const auto invalid = std::unexpected(CalendarError::Invalid);
  if (!(from < to) || slot_minutes < 5 || slot_minutes > 240) return invalid;
  if (const auto latest = plus_seconds(from, 86'400); latest && to > *latest) return invalid;

  std::vector<Interval> busy;
  for (const auto& event : events) {
    if (auto interval = busy_interval(event, day, from, to)) busy.push_back(*interval);
  }
  std::sort(busy.begin(), busy.end());

  std::vector<Interval> gaps;
  Timestamp cursor = from;
  for (const auto& [start, end] : busy) {
    if (cursor < start) gaps.emplace_back(cursor, start);
    // The maximum matters for nested events: after 9:00-12:00, one at 10:00-11:00 must not pull
    // the cursor back.
    cursor = std::max(cursor, end);
  }
  if (cursor < to) gaps.emplace_back(cursor, to);

  DayProposal proposal;
  proposal.slot_minutes = slot_minutes;
  // Rounds down per gap: two gaps of 90 seconds count as 2 minutes, not 3.
  for (const auto& [start, end] : gaps) proposal.free_minutes += whole_seconds(start, end) / 60;

  auto [considered, truncated] = considered_tasks(tasks);
  proposal.truncated = truncated;
  const std::int64_t slot_seconds = std::int64_t{slot_minutes} * 60;
  for (const auto* task : considered) {
    bool placed = false;
    // Taken by reference, so that moving `start` below shrinks the stored gap for later tasks.
    for (auto& [start, end] : gaps) {
      const auto slot_end = plus_seconds(start, slot_seconds);
      if (!slot_end || *slot_end > end) continue;
      // A task due exactly at the slot's end is not late.
      const bool late = task->due_at && *task->due_at < *slot_end;
      proposal.slots.push_back({task->title.str(), task->task_id, start, *slot_end, late});
      start = *slot_end;
      placed = true;
      break;
    }
    if (!placed) proposal.unplaced.push_back({task->task_id, task->title.str()});
  }
  return proposal;
}

}  // namespace kova::calendar::day_plan
