// The picture of today the paired phone keeps: open tasks and timed events in
// order, the first free window of at least a quarter of an hour, what comes
// next and until when the user is free.
//
//   auto snap = snapshot::day_snapshot(tasks, events, now);
//   if (!snap.same_plan(last_sent)) push(snap);   // synced_at alone never counts
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/spoken_time.h"

namespace kova::phone {

// Equal moments are ordered task, event, window.
enum class DayItemKind : std::uint8_t { Task, Event, Window };

inline constexpr std::size_t kSnapshotMaxItems = 12;
inline constexpr std::int64_t kFreeWindowMinSeconds = 900;

struct DayItem {
  DayItemKind kind = DayItemKind::Task;
  std::string time{};   // local "%H:%M" of `at`
  std::string title{};  // empty for a window
  std::string state = "open";
  bool alarm = false;  // tasks always; events with an alarm
  contracts::Timestamp at{};
  std::optional<std::int64_t> minutes{};  // a window's whole minutes
  friend bool operator==(const DayItem&, const DayItem&) = default;
};

struct NextUp {
  std::string time;
  std::string title;
  contracts::Timestamp at;
  friend bool operator==(const NextUp&, const NextUp&) = default;
};

struct FreeWindow {
  std::string until;
  contracts::Timestamp at;  // the moment `until` stands for
  friend bool operator==(const FreeWindow&, const FreeWindow&) = default;
};

struct PhoneDaySnapshot {
  std::vector<DayItem> today{};
  std::optional<NextUp> next_up{};
  std::optional<FreeWindow> free_window{};
  contracts::Timestamp synced_at{};
  int v = 1;

  // Whether the plan is the same: the same items, next item and free window,
  // with their moments, synced_at and v aside.
  [[nodiscard]] bool same_plan(const PhoneDaySnapshot& other) const;
  friend bool operator==(const PhoneDaySnapshot&, const PhoneDaySnapshot&) = default;
};

}  // namespace kova::phone

namespace kova::phone::snapshot {

// Today, in now's offset, from the day tasks and the cached events.
[[nodiscard]] PhoneDaySnapshot day_snapshot(
    std::span<const contracts::day::TaskProjection> tasks,
    std::span<const contracts::calendar::CalendarEvent> events, const core::LocalNow& now);

}  // namespace kova::phone::snapshot
