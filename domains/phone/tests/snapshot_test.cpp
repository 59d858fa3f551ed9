#include "kova/phone/snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "phone_rules_test_support.h"

namespace kova::phone {
namespace {

namespace cal = contracts::calendar;
namespace day = contracts::day;
using testing::day_task;
using testing::moscow;
using testing::moscow_now;
using testing::timed_event;

// One item as "kind time title [minutes]".
std::string snapshot_item_line(const DayItem& item) {
  static constexpr const char* kKinds[] = {"task", "event", "window"};
  std::string line = std::string(kKinds[static_cast<int>(item.kind)]) + " " + item.time;
  if (!item.title.empty()) line += " " + item.title;
  if (item.minutes) line += " " + std::to_string(*item.minutes);
  return line;
}

struct SnapshotCase {
  std::string name;
  core::LocalNow now;
  std::vector<day::TaskProjection> tasks;
  std::vector<cal::CalendarEvent> events;
  std::vector<std::string> items;
  std::optional<std::string> next_up;  // "time title"
  std::optional<std::string> free_until;
};

cal::CalendarEvent all_day_event(const std::string& title,
                                 std::optional<cal::EventAvailability> availability) {
  auto event = timed_event(title, moscow(0, 0), moscow(0, 0, 0, 21));
  event.all_day = true;
  event.availability = availability;
  return event;
}

cal::CalendarEvent free_event(const std::string& title, contracts::Timestamp start,
                              contracts::Timestamp end) {
  auto event = timed_event(title, start, end);
  event.availability = cal::EventAvailability::Free;
  return event;
}

TEST(DaySnapshot, ListsTheDayWithItsFirstWindowNextItemAndFreeTime) {
  const auto meeting = timed_event("Планёрка", moscow(10, 0), moscow(11, 0));
  const SnapshotCase cases[] = {
      {"evening", moscow_now(22, 0), {}, {}, {"window 22:00 120"}, std::nullopt, "00:00"},
      {"half a minute later", moscow_now(22, 0, 30), {}, {}, {"window 22:00 119"}, std::nullopt,
       "23:59"},
      {"ten minutes left", moscow_now(23, 50), {}, {}, {}, std::nullopt, std::nullopt},
      {"before a meeting", moscow_now(9, 30), {}, {meeting},
       {"window 09:30 30", "event 10:00 Планёрка"}, "10:00 Планёрка", "10:00"},
      {"during the meeting", moscow_now(10, 30), {}, {meeting},
       {"event 10:00 Планёрка", "window 11:00 780"}, std::nullopt, "00:00"},
      {"all day without availability", moscow_now(22, 0), {},
       {all_day_event("Отпуск", std::nullopt)}, {"window 22:00 120"}, std::nullopt, "00:00"},
      {"all day busy", moscow_now(22, 0), {},
       {all_day_event("Конференция", cal::EventAvailability::Busy)}, {}, std::nullopt,
       std::nullopt},
      {"free event", moscow_now(21, 0), {}, {free_event("Вебинар", moscow(21, 30), moscow(23, 0))},
       {"window 21:00 180", "event 21:30 Вебинар"}, "21:30 Вебинар", "21:30"},
      {"overdue task", moscow_now(22, 0), {day_task("Отчёт", moscow(9, 0))}, {},
       {"task 09:00 Отчёт", "window 22:00 120"}, "09:00 Отчёт", std::nullopt},
      {"task splits the evening", moscow_now(21, 0), {day_task("Позвонить", moscow(22, 0))}, {},
       {"window 21:00 60", "task 22:00 Позвонить"}, "22:00 Позвонить", "22:00"},
      {"task at the window's minute", moscow_now(21, 0), {day_task("Позвонить", moscow(21, 0))},
       {}, {"task 21:00 Позвонить", "window 21:00 180"}, "21:00 Позвонить", std::nullopt},
      {"tomorrow and completed are left out", moscow_now(22, 0),
       {day_task("Завтра", moscow(9, 0, 0, 21)),
        day_task("Сделано", moscow(22, 30), day::TaskState::Completed)},
       {}, {"window 22:00 120"}, std::nullopt, "00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto snap = snapshot::day_snapshot(c.tasks, c.events, c.now);
    std::vector<std::string> items;
    for (const auto& item : snap.today) items.push_back(snapshot_item_line(item));
    EXPECT_EQ(items, c.items);
    ASSERT_EQ(snap.next_up.has_value(), c.next_up.has_value());
    if (c.next_up) {
      EXPECT_EQ(snap.next_up->time + " " + snap.next_up->title, *c.next_up);
    }
    ASSERT_EQ(snap.free_window.has_value(), c.free_until.has_value());
    if (c.free_until) {
      EXPECT_EQ(snap.free_window->until, *c.free_until);
    }
    EXPECT_EQ(snap.synced_at, c.now.utc);
    EXPECT_EQ(snap.v, 1);
  }
}

TEST(DaySnapshot, KeepsTheTwelveEarliestOfFifteenItems) {
  std::vector<day::TaskProjection> tasks;
  for (int hour = 9; hour < 23; ++hour) {
    tasks.push_back(day_task("Дело " + std::to_string(hour), moscow(hour, 0)));
  }
  const auto snap = snapshot::day_snapshot(tasks, {}, moscow_now(8, 0));
  ASSERT_EQ(snap.today.size(), 12u);
  EXPECT_EQ(snap.today.front().kind, DayItemKind::Window);
  EXPECT_EQ(snap.today.front().minutes, 60);
  EXPECT_EQ(snap.today.back().title, "Дело 19");
  ASSERT_TRUE(snap.next_up);
  EXPECT_EQ(snap.next_up->title, "Дело 9");
  ASSERT_TRUE(snap.free_window);
  EXPECT_EQ(snap.free_window->until, "09:00");
  EXPECT_TRUE(snap.today[1].alarm);
}

TEST(DaySnapshot, SamePlanIgnoresTheSyncTimeOnly) {
  const std::vector<cal::CalendarEvent> events = {
      timed_event("Планёрка", moscow(10, 0), moscow(11, 0))};
  const std::vector<day::TaskProjection> tasks = {day_task("Позвонить", moscow(12, 0))};
  const auto first = snapshot::day_snapshot(tasks, events, moscow_now(10, 15));
  const auto later = snapshot::day_snapshot(tasks, events, moscow_now(10, 16));
  EXPECT_NE(first.synced_at, later.synced_at);
  EXPECT_TRUE(first.same_plan(later));

  const std::vector<day::TaskProjection> renamed = {day_task("Перезвонить", moscow(12, 0))};
  EXPECT_FALSE(first.same_plan(snapshot::day_snapshot(renamed, events, moscow_now(10, 15))));
  const std::vector<day::TaskProjection> moved = {day_task("Позвонить", moscow(12, 5))};
  EXPECT_FALSE(first.same_plan(snapshot::day_snapshot(moved, events, moscow_now(10, 15))));
  // The meeting ends a minute earlier: the window is a minute longer.
  const std::vector<cal::CalendarEvent> shorter = {
      timed_event("Планёрка", moscow(10, 0), moscow(10, 59))};
  const auto longer_window = snapshot::day_snapshot(tasks, shorter, moscow_now(10, 15));
  ASSERT_EQ(longer_window.today.size(), 3u);
  EXPECT_EQ(longer_window.today[1].minutes, 61);
  EXPECT_FALSE(first.same_plan(longer_window));
}

TEST(DaySnapshot, SamePlanComparesTheItemsWithTheirMoments) {
  const std::vector<cal::CalendarEvent> meeting = {
      timed_event("Планёрка", moscow(11, 0), moscow(12, 0))};
  const std::vector<cal::CalendarEvent> earlier = {
      timed_event("Планёрка", moscow(10, 50), moscow(12, 0))};
  const std::vector<cal::CalendarEvent> shorter = {
      timed_event("Планёрка", moscow(11, 0), moscow(11, 30))};
  const std::vector<cal::CalendarEvent> late_start = {
      timed_event("Планёрка", moscow(11, 0, 30), moscow(12, 0))};
  const std::vector<day::TaskProjection> task = {day_task("Позвонить", moscow(12, 0))};
  const std::vector<day::TaskProjection> no_tasks;
  const std::vector<cal::CalendarEvent> no_events;
  struct Case {
    const char* name;
    PhoneDaySnapshot first;
    PhoneDaySnapshot second;
    bool same;
  };
  const Case cases[] = {
      {"free now until a meeting, seconds and minutes later",
       snapshot::day_snapshot(task, meeting, moscow_now(10, 15)),
       snapshot::day_snapshot(task, meeting, moscow_now(10, 27, 35)), false},
      {"free now until the night", snapshot::day_snapshot(no_tasks, no_events, moscow_now(22, 0)),
       snapshot::day_snapshot(no_tasks, no_events, moscow_now(22, 0, 30)), false},
      {"in the meeting, a minute later", snapshot::day_snapshot(task, meeting, moscow_now(11, 10)),
       snapshot::day_snapshot(task, meeting, moscow_now(11, 11)), true},
      {"the meeting's start moves within its minute",
       snapshot::day_snapshot(task, meeting, moscow_now(11, 10)),
       snapshot::day_snapshot(task, late_start, moscow_now(11, 10)), false},
      {"the free time now ends earlier", snapshot::day_snapshot(task, meeting, moscow_now(10, 15)),
       snapshot::day_snapshot(task, earlier, moscow_now(10, 15, 5)), false},
      {"a later window opens earlier", snapshot::day_snapshot(task, meeting, moscow_now(11, 10)),
       snapshot::day_snapshot(task, shorter, moscow_now(11, 10)), false},
      {"the meeting ends, the user is free now",
       snapshot::day_snapshot(task, meeting, moscow_now(11, 59)),
       snapshot::day_snapshot(task, meeting, moscow_now(12, 0, 5)), false},
      {"the night's last quarter of an hour is gone",
       snapshot::day_snapshot(no_tasks, no_events, moscow_now(23, 45)),
       snapshot::day_snapshot(no_tasks, no_events, moscow_now(23, 45, 1)), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.first.same_plan(k.second), k.same);
    EXPECT_EQ(k.second.same_plan(k.first), k.same);
  }
}

}  // namespace
}  // namespace kova::phone
