// A proposal for fitting a day's open tasks into the free time that its
// calendar events leave inside a window. Works only on what it is given and
// writes nothing:
//
//   auto proposal = TRY(day_plan::propose_day(events, day.tasks, day.day_id, from, to, 30));
//   for (const auto& slot : proposal.slots) ...   // placing order, late when due before the end
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kova/calendar/validation.h"
#include "kova/contracts/day.h"

namespace kova::calendar::day_plan {

inline constexpr std::size_t kMaxConsideredTasks = 64;

struct ProposedSlot {
  std::string title;
  contracts::TaskId task_id;
  contracts::Timestamp start;
  contracts::Timestamp end;
  bool late = false;  // the task is due before the slot ends
  friend bool operator==(const ProposedSlot&, const ProposedSlot&) = default;
};

struct UnplacedTask {
  contracts::TaskId task_id;
  std::string title;
  friend bool operator==(const UnplacedTask&, const UnplacedTask&) = default;
};

struct DayProposal {
  std::vector<ProposedSlot> slots;     // the tasks that found room, in placing order
  std::vector<UnplacedTask> unplaced;  // the tasks that found none, in the same order
  std::int64_t free_minutes = 0;       // the window's free time before any task, gap by gap
  std::uint16_t slot_minutes = 0;
  bool truncated = false;  // more than 64 open tasks: the first 64 were considered
};

// Invalid unless from < to, to - from is at most 24 hours and slot_minutes
// is 5 to 240. Busy time comes from the blocking events (an all-day one
// covers the window on the days it spans); each task, earliest due first
// (undated last, then by identifier bytes), takes the start of the first gap
// long enough for it.
[[nodiscard]] std::expected<DayProposal, CalendarError> propose_day(
    const std::vector<contracts::calendar::CalendarEvent>& events,
    const std::vector<contracts::day::TaskProjection>& tasks, contracts::CivilDate day,
    contracts::Timestamp from, contracts::Timestamp to, std::uint16_t slot_minutes);

}  // namespace kova::calendar::day_plan
