#include "kova/phone/snapshot.h"

#include <algorithm>

#include "local_clock.h"

namespace kova::phone {

namespace c = contracts;
namespace cal = contracts::calendar;
namespace day = contracts::day;

bool PhoneDaySnapshot::same_plan(const PhoneDaySnapshot& other) const {
  return today == other.today && next_up == other.next_up && free_window == other.free_window;
}

}  // namespace kova::phone

namespace kova::phone::snapshot {

namespace {

struct BusySpan {
  c::Timestamp start;
  c::Timestamp end;
};

// Whole seconds from `from` to `to`.
std::int64_t whole_seconds_between(const c::Timestamp& from, const c::Timestamp& to) {
  std::int64_t seconds = to.seconds() - from.seconds();
  if (to.nanos() < from.nanos()) --seconds;
  return seconds;
}

c::Timestamp seconds_after(const c::Timestamp& at, std::int64_t seconds) {
  return c::Timestamp::from_parts(at.seconds() + seconds,
                                  at.nanos() % c::Timestamp::kNanosPerSecond)
      .value_or(at);
}

bool is_busy_event(const cal::CalendarEvent& event) {
  if (event.availability) return *event.availability == cal::EventAvailability::Busy;
  return !event.all_day;
}

}  // namespace

PhoneDaySnapshot day_snapshot(std::span<const day::TaskProjection> tasks,
                              std::span<const cal::CalendarEvent> events,
                              const core::LocalNow& now) {
  const std::int32_t offset = now.offset_seconds;
  const std::int64_t today = local_clock::local_day(now.utc, offset);
  const c::Timestamp end_of_today =
      c::Timestamp::from_parts((today + 1) * local_clock::kSecondsPerDay - offset, 0)
          .value_or(now.utc);
  const auto is_today = [&](const c::Timestamp& at) {
    return local_clock::local_day(at, offset) == today;
  };

  std::vector<DayItem> items;
  std::vector<BusySpan> busy;
  for (const auto& task : tasks) {
    if (task.state != day::TaskState::Open || !task.due_at) continue;
    if (is_today(*task.due_at)) {
      items.push_back({.kind = DayItemKind::Task,
                       .time = local_clock::hour_minute(*task.due_at, offset),
                       .title = task.title.str(),
                       .alarm = true,
                       .at = *task.due_at});
    }
    if (now.utc < *task.due_at && *task.due_at < end_of_today) {
      busy.push_back({*task.due_at, *task.due_at});
    }
  }
  for (const auto& event : events) {
    const bool starts_today = is_today(event.start);
    if (!event.all_day && starts_today && now.utc < event.end) {
      items.push_back({.kind = DayItemKind::Event,
                       .time = local_clock::hour_minute(event.start, offset),
                       .title = event.title,
                       .alarm = !event.alarms.empty(),
                       .at = event.start});
    }
    if (!is_busy_event(event)) continue;
    if (event.all_day) {
      if (local_clock::local_day(event.start, offset) <= today &&
          local_clock::local_day(event.end, offset) > today) {
        busy.push_back({now.utc, end_of_today});
      }
    } else if (starts_today) {
      const BusySpan span{std::max(event.start, now.utc), std::min(event.end, end_of_today)};
      if (span.start < span.end) busy.push_back(span);
    }
  }

  std::ranges::stable_sort(busy, [](const BusySpan& a, const BusySpan& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  c::Timestamp cursor = now.utc;
  std::optional<std::int64_t> window_seconds;
  for (const auto& span : busy) {
    if (cursor < span.start && whole_seconds_between(cursor, span.start) >= kFreeWindowMinSeconds) {
      window_seconds = whole_seconds_between(cursor, span.start);
      break;
    }
    cursor = std::max(cursor, span.end);
  }
  if (!window_seconds && whole_seconds_between(cursor, end_of_today) >= kFreeWindowMinSeconds) {
    window_seconds = whole_seconds_between(cursor, end_of_today);
  }
  if (window_seconds) {
    items.push_back({.kind = DayItemKind::Window,
                     .time = local_clock::hour_minute(cursor, offset),
                     .alarm = false,
                     .at = cursor,
                     .minutes = *window_seconds / 60});
  }

  std::ranges::stable_sort(items, [](const DayItem& a, const DayItem& b) {
    return a.at != b.at ? a.at < b.at : a.kind < b.kind;
  });
  if (items.size() > kSnapshotMaxItems) items.resize(kSnapshotMaxItems);

  PhoneDaySnapshot snap{.today = std::move(items), .synced_at = now.utc};
  const DayItem* next = nullptr;
  for (const auto& item : snap.today) {
    if (item.kind != DayItemKind::Window && !(item.at < now.utc)) {
      next = &item;
      break;
    }
  }
  if (next == nullptr) {
    const auto task = std::ranges::find(snap.today, DayItemKind::Task, &DayItem::kind);
    if (task != snap.today.end()) next = &*task;
  }
  if (next != nullptr) {
    snap.next_up = NextUp{.time = next->time, .title = next->title, .at = next->at};
    if (now.utc < next->at) snap.free_window = FreeWindow{.until = next->time, .at = next->at};
  } else {
    const auto window = std::ranges::find(snap.today, DayItemKind::Window, &DayItem::kind);
    if (window != snap.today.end()) {
      const c::Timestamp end = seconds_after(window->at, *window->minutes * 60);
      if (now.utc < end) {
        snap.free_window = FreeWindow{.until = local_clock::hour_minute(end, offset), .at = end};
      }
    }
  }
  return snap;
}

}  // namespace kova::phone::snapshot
