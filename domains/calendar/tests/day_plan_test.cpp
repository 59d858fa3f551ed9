#include "kova/calendar/day_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "calendar_values.h"

namespace day_plan_test {

using kova::calendar::CalendarError;
using kova::calendar::day_plan::propose_day;
using kova::contracts::Timestamp;
using kova::contracts::day::TaskProjection;
using namespace kova::calendar::test_values;

const kova::contracts::CivilDate kDay = *kova::contracts::CivilDate::from_ymd(2025, 3, 10);

Timestamp hm(int h, int mi = 0) {
  return at(2025, 3, 10, h, mi);
}

// A task whose identifier's first byte is `id` (later bytes sort after it).
TaskProjection task(std::uint8_t id, std::optional<Timestamp> due = std::nullopt,
                    kova::contracts::day::TaskState state = kova::contracts::day::TaskState::Open) {
  kova::contracts::Uuid::Bytes bytes{};
  bytes[0] = id;
  bytes[15] = 1;
  return TaskProjection{
      .task_id = kova::contracts::TaskId(kova::contracts::Uuid(bytes)),
      .day_id = kDay,
      .title = *kova::contracts::day::TaskTitle::try_new("Задача " + std::to_string(id)),
      .due_at = due,
      .state = state,
      .task_revision = 1,
      .created_at = at(2025, 3, 1),
      .updated_at = at(2025, 3, 1),
      .completed_at = std::nullopt,
      .due_fired_at = std::nullopt,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .removed_at = std::nullopt};
}

std::vector<TaskProjection> tasks(int count) {
  std::vector<TaskProjection> out;
  for (int i = 0; i < count; ++i) out.push_back(task(static_cast<std::uint8_t>(i + 1)));
  return out;
}

cal::CalendarEvent event(int h, int mi, int minutes,
                         std::optional<cal::EventAvailability> availability = std::nullopt) {
  auto e = timed("e", h, mi, minutes);
  e.availability = availability;
  return e;
}

TEST(DayProposal, WindowAndSlotChecks) {
  struct Case {
    Timestamp from, to;
    std::uint16_t slot;
    bool valid;
  };
  const std::vector<Case> cases = {
      {hm(8), hm(8), 30, false},          {hm(9), hm(8), 30, false},
      {hm(8), hm(12), 4, false},          {hm(8), hm(12), 241, false},
      {hm(8), hm(12), 5, true},           {hm(8), hm(12), 240, true},
      {hm(0), at(2025, 3, 11), 30, true}, {hm(0), at(2025, 3, 11, 0, 0, 1), 30, false},
  };
  for (const auto& c : cases) {
    auto result = propose_day({}, tasks(1), kDay, c.from, c.to, c.slot);
    EXPECT_EQ(result.has_value(), c.valid)
        << c.from.seconds() << " " << c.to.seconds() << " " << c.slot;
    if (!result) {
      EXPECT_EQ(result.error(), CalendarError::Invalid);
    }
  }
}

std::vector<std::pair<Timestamp, Timestamp>> slot_times(
    const kova::calendar::day_plan::DayProposal& p) {
  std::vector<std::pair<Timestamp, Timestamp>> out;
  for (const auto& s : p.slots) out.emplace_back(s.start, s.end);
  return out;
}

TEST(DayProposal, TasksFollowEachOtherInTheFirstLongEnoughGap) {
  const auto empty = *propose_day({}, tasks(5), kDay, hm(8), hm(12), 60);
  EXPECT_EQ(empty.free_minutes, 240);
  EXPECT_EQ(empty.slot_minutes, 60);
  EXPECT_EQ(slot_times(empty),
            (std::vector<std::pair<Timestamp, Timestamp>>{
                {hm(8), hm(9)}, {hm(9), hm(10)}, {hm(10), hm(11)}, {hm(11), hm(12)}}));
  ASSERT_EQ(empty.unplaced.size(), 1u);
  EXPECT_EQ(empty.unplaced[0].task_id, task(5).task_id);
  EXPECT_EQ(empty.unplaced[0].title, "Задача 5");

  const auto split = *propose_day({event(9, 30, 45)}, tasks(3), kDay, hm(9), hm(11), 30);
  EXPECT_EQ(split.free_minutes, 75);
  EXPECT_EQ(slot_times(split), (std::vector<std::pair<Timestamp, Timestamp>>{
                                   {hm(9), hm(9, 30)}, {hm(10, 15), hm(10, 45)}}));
  EXPECT_EQ(split.unplaced.size(), 1u);

  // A short early gap is passed over; a later task still takes it when it fits.
  const auto skip = *propose_day({event(9, 20, 40)}, tasks(2), kDay, hm(9), hm(11), 20);
  EXPECT_EQ(slot_times(skip), (std::vector<std::pair<Timestamp, Timestamp>>{{hm(9), hm(9, 20)},
                                                                            {hm(10), hm(10, 20)}}));
}

TEST(DayProposal, BusyTimeMergesAndOnlyBlockingEventsCount) {
  using enum cal::EventAvailability;
  struct Case {
    const char* name;
    std::vector<cal::CalendarEvent> events;
    std::int64_t free_minutes;
  };
  auto day_event = [](int first_day, int days, std::optional<cal::EventAvailability> a) {
    auto e = all_day("d", days);
    e.start = at(2025, 3, first_day);
    e.end = at(2025, 3, first_day + days);
    e.availability = a;
    return e;
  };
  const std::vector<Case> cases = {
      {"nested merge", {event(9, 0, 60), event(9, 30, 15)}, 120},
      {"overlapping merge, listed late first", {event(9, 30, 60), event(9, 0, 60)}, 90},
      {"free event", {event(9, 0, 60, Free)}, 180},
      {"all-day unset", {day_event(10, 1, std::nullopt)}, 180},
      {"all-day busy covering the day", {day_event(9, 2, Busy)}, 0},
      {"all-day busy ended the day before", {day_event(9, 1, Busy)}, 180},
      {"all-day busy starting the day after", {day_event(11, 1, Busy)}, 180},
      {"started before the window", {event(7, 0, 90)}, 150},
      {"wholly outside the window", {event(12, 0, 60), event(6, 0, 60)}, 180},
      {"partial minutes round down gap by gap", {event(9, 0, 1)}, 179},
  };
  for (const auto& c : cases) {
    const auto proposal = *propose_day(c.events, {}, kDay, hm(8), hm(11), 30);
    EXPECT_EQ(proposal.free_minutes, c.free_minutes) << c.name;
  }
  auto odd = event(9, 0, 0);
  odd.end = at(2025, 3, 10, 9, 0, 30);  // gaps 08:00-09:00 and 09:00:30-11:00
  EXPECT_EQ(propose_day({odd}, {}, kDay, hm(8), hm(11), 30)->free_minutes, 60 + 119);
  const auto covered = *propose_day({day_event(9, 2, Busy)}, tasks(2), kDay, hm(8), hm(11), 30);
  EXPECT_TRUE(covered.slots.empty());
  EXPECT_EQ(covered.unplaced.size(), 2u);
}

TEST(DayProposal, OpenTasksAreCappedAndOrderedByDueThenIdentifier) {
  auto with_completed = tasks(64);
  with_completed.insert(with_completed.begin() + 3,
                        task(200, std::nullopt, kova::contracts::day::TaskState::Completed));
  const auto exactly = *propose_day({}, with_completed, kDay, hm(0), at(2025, 3, 11), 5);
  EXPECT_FALSE(exactly.truncated);
  EXPECT_EQ(exactly.slots.size(), 64u);
  for (const auto& s : exactly.slots) EXPECT_NE(s.task_id, task(200).task_id);

  const auto seventy = *propose_day({}, tasks(70), kDay, hm(0), at(2025, 3, 11), 5);
  EXPECT_TRUE(seventy.truncated);
  EXPECT_EQ(seventy.slots.size(), 64u);
  EXPECT_EQ(seventy.slots.back().task_id, task(64).task_id);
  EXPECT_TRUE(propose_day({}, tasks(65), kDay, hm(0), at(2025, 3, 11), 5)->truncated);

  const std::vector<TaskProjection> mixed = {task(1), task(9, hm(10)), task(3, hm(9, 20)),
                                             task(2, hm(10)), task(4, hm(9, 30))};
  const auto ordered = *propose_day({}, mixed, kDay, hm(9), hm(12), 30);
  std::vector<std::uint8_t> order;
  std::vector<bool> late;
  for (const auto& s : ordered.slots) {
    order.push_back(s.task_id.uuid().bytes()[0]);
    late.push_back(s.late);
  }
  EXPECT_EQ(order, (std::vector<std::uint8_t>{3, 4, 2, 9, 1}));
  // 3 due 09:20 in 09:00-09:30 is late; 4 due 09:30 in 09:30-10:00 is late;
  // 2 due 10:00 ends 10:30, late; 9 likewise; 1 has no due time.
  EXPECT_EQ(late, (std::vector<bool>{true, true, true, true, false}));

  const auto on_time = *propose_day({}, {task(1, hm(9, 30))}, kDay, hm(9), hm(12), 30);
  EXPECT_FALSE(on_time.slots.at(0).late);
  EXPECT_EQ(on_time.slots.at(0).title, "Задача 1");
}

}  // namespace day_plan_test
