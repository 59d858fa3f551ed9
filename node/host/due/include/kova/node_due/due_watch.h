// The due watch: turns the due times of day tasks into reminders. Each tick
// fires the tasks whose due time has come (at most four), speaks a line for
// each, enqueues their durable deliveries, repairs fired tasks that have
// none, and delivers up to four claimed deliveries on the "notification"
// and "speech" channels.
//
//   due_watch::DueWatch watch({.store = store,
//                              .notifications = completion::bus_notifications(notifier),
//                              .offer = [&](std::string line) { return announcer.offer(line); }});
//   watch.tick(now, std::chrono::steady_clock::now());   // once a second
//
// The store lock is taken for one store call at a time, never across the
// engine's run, a notification or a spoken-line offer. Lines are offered
// without waiting: a full queue drops them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/due_watch_ports.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::contracts::day {
struct TaskProjection;
enum class TaskRecurrence : std::uint8_t;
}  // namespace kova::contracts::day
namespace kova::os {
class Notifier;
}
namespace kova::task_schema {
struct ReminderDelivery;
}

namespace kova::node_host {
class Announcer;
}
namespace kova::node_host::completion {
class NotificationService;
}

namespace kova::presence {
class PresenceRuntime;
}  // namespace kova::presence

namespace kova::node_host::due_watch {

using Monotonic = std::chrono::steady_clock::time_point;

// The notification title of a reminder.
inline constexpr std::string_view kReminderTitle = "Напоминание";

enum class DueFireOutcome : std::uint8_t { Fired, Stale, Failed };

struct DueFireRequest {
  contracts::Uuid intent_id;
  contracts::TaskId task_id;
  std::uint64_t expected_task_revision = 0;
  contracts::Timestamp due_at;
  contracts::CivilDate day;
};

// Fires one due time as a "dayTaskDueFire" operation, planned at the host
// clock's millisecond (or at the time the journal holds for the intent).
// Fired: the operation succeeded, now or before (and the task's next
// occurrence is rolled); Stale: it is held as failed or conflicts with what
// is stored; Failed: anything else.
[[nodiscard]] DueFireOutcome fire_due(const store::SqliteStore& store,
                                      const std::filesystem::path& data_dir,
                                      const DueFireRequest& request,
                                      SystemRuntime::Clock clock = &SystemRuntime::system_now);

// The due time of the occurrence after `due`: the same local wall-clock
// time one local day (daily) or seven (weekly) later, in the process's time
// zone; none when that time cannot be represented.
[[nodiscard]] std::optional<contracts::Timestamp> next_occurrence(
    contracts::Timestamp due, contracts::day::TaskRecurrence recurrence);

// The old due text in the roll id of a next occurrence: the due time in UTC
// as "2026-12-15 06:30:00 UTC", a non-zero fraction of a second written
// with 3, 6 or 9 digits, the fewest that hold it.
[[nodiscard]] std::string roll_due_text(contracts::Timestamp due);

// Creates the next occurrence of a fired recurring task as a new task on
// the local day of its next due time. Its identifiers derive from the task
// and its old due time (roll id uuid5(task, "roll:" + "Daily" or "Weekly" +
// ":" + roll_due_text)), so rolling the same occurrence twice creates one
// task. A failure is written to the diagnostics log of `data_dir`.
void roll_next_occurrence(const store::SqliteStore& store, const std::filesystem::path& data_dir,
                          const contracts::day::TaskProjection& task,
                          SystemRuntime::Clock clock = &SystemRuntime::system_now);

// uuid5(task, "day.task.due.fire.v1:" + due in milliseconds "Z" form, and
// ":retry<n>" for attempt n > 0).
[[nodiscard]] contracts::Uuid fire_intent_id(const contracts::TaskId& task_id,
                                             contracts::Timestamp due_at, std::uint32_t attempt);

// Per due time of a task: when it may be fired again. In memory only.
class RetrySchedule {
 public:
  struct Entry {
    Monotonic next_attempt;
    std::uint32_t failures = 0;
    std::uint32_t attempts = 0;
  };
  using Key = std::pair<contracts::TaskId, contracts::Timestamp>;
  static constexpr std::size_t kCapacity = 256;

  [[nodiscard]] bool may_attempt(const Key& key, Monotonic now) const;
  [[nodiscard]] std::uint32_t attempt(const Key& key) const;
  // The key's entry, inserted as {now, 0, 0} when absent; then the earliest
  // other entries are dropped beyond the capacity.
  Entry& entry(const Key& key, Monotonic now);
  void erase(const Key& key) { entries_.erase(key); }
  [[nodiscard]] const std::map<Key, Entry>& entries() const noexcept { return entries_; }

 private:
  std::map<Key, Entry> entries_;
};

struct Ports {
  store::SqliteStore store;
  std::filesystem::path data_dir;  // the diagnostics log's
  // Where reminders are shown, each answer awaited within its limit; none:
  // notifications are unavailable.
  std::shared_ptr<completion::NotificationService> notifications;
  // Offers one spoken line without waiting; true when it was queued.
  std::function<bool(std::string)> offer;
  // The engine's clock for the firings.
  SystemRuntime::Clock clock = &SystemRuntime::system_now;
  CalendarSource* calendar = nullptr;
  // Shows a fired timer on the character; none: nothing is shown.
  std::shared_ptr<presence::PresenceRuntime> presence;
  // Ends the watch's pause (called on any thread) when the system calendar
  // tells a change; none: nothing to wake.
  std::function<void()> wake;
};

class DueWatch {
 public:
  explicit DueWatch(Ports ports) : ports_(std::move(ports)) {}

  // One tick at `now` (UTC) and `monotonic` (time awake).
  void tick(contracts::Timestamp now, Monotonic monotonic);

  // The alarm scan: each alarm of an event that has not started, whose
  // time passed since the last scan (the first scan looks back 300 s; a
  // scan of provisional events does not end the window), is spoken once
  // (and shown for the local calendar). Offsets of 40321
  // minutes (four weeks and a minute) or more are ignored. The calendar is
  // read at most every 30 s of time awake, or at once after
  // calendar_changed() or a change the system calendar told; a scan in
  // between looks at the events last read. Once the system calendar was
  // read, the watch asks it to tell its changes (and reads it once more, for
  // what changed before it listened; one that refuses is asked again an
  // hour later); the watch is dropped when the local calendar is read again.
  void scan_alarms(contracts::Timestamp now, Monotonic monotonic);

  // The calendar was written: the next scan reads it again.
  void calendar_changed() noexcept { calendar_changed_ = true; }

  // Whether the system calendar told a change the last read did not see.
  [[nodiscard]] bool calendar_change_told() const noexcept {
    return changes_told_->load(std::memory_order_acquire) != changes_read_;
  }

  // How long after the tick and scan just run at `now` (`monotonic`) the
  // next one has work: the earliest due time, delivery retry or claim end
  // the store holds, the retry of a firing that failed, the hourly sweep,
  // the next alarm of the events last read and, while the system calendar
  // answers without telling its changes or while the local calendar is read
  // only because it has not answered, its next read; a second when the tick
  // left work undone (a failed read, more due than it takes at once). At
  // most kLongestPause; a write to the tasks, their deliveries or the local
  // calendar ends the wait earlier (run()).
  [[nodiscard]] std::chrono::milliseconds next_tick_in(contracts::Timestamp now,
                                                       Monotonic monotonic);

  static constexpr std::chrono::milliseconds kBusyPause{1000};
  static constexpr std::chrono::milliseconds kLongestPause{3'600'000};

 private:
  // False when the tick must end (a failed firing or a failed read).
  bool fire_passes(contracts::Timestamp now, Monotonic monotonic);
  void enqueue_delivery(const contracts::day::TaskProjection& task, contracts::Timestamp now);
  void deliver(const task_schema::ReminderDelivery& delivery, contracts::Timestamp now);
  // Publishes a fired timer keyed by `number` (a task revision or an alarm
  // offset) when the character's presence runs.
  void show_fired_timer(std::uint64_t number);

  Ports ports_;
  RetrySchedule retries_;
  std::optional<Monotonic> last_sweep_;
  // The last tick left work for the next one (see next_tick_in).
  bool left_work_ = false;
  bool more_due_ = false;  // every firing pass of the last tick fired a task
  // The calendar answered the last alarm scan (or none ran yet).
  bool calendar_answered_ = true;
  // The next alarm of the events last read that is still to be spoken
  // after `now`; none when they hold no such alarm.
  [[nodiscard]] std::optional<contracts::Timestamp> next_alarm_after(
      contracts::Timestamp now) const;

  // The events of the last read of the calendar, and whether they are the
  // local calendar's (whose writes call calendar_changed()).
  std::vector<contracts::calendar::CalendarEvent> alarm_events_;
  bool alarm_events_local_ = false;
  // They were read while the system calendar had not answered.
  bool alarm_events_provisional_ = false;
  bool calendar_changed_ = false;
  // The alarm scan: event uid, occurrence start (seconds), offset (minutes).
  std::optional<Monotonic> next_scan_;
  std::optional<contracts::Timestamp> last_scan_end_;
  std::set<std::tuple<std::string, std::int64_t, std::uint32_t>> delivered_alarms_;
  // The changes the system calendar told, and how many of them the last
  // read saw. The watch is the last member: dropped first, it calls no more.
  std::shared_ptr<std::atomic<std::uint64_t>> changes_told_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t changes_read_ = 0;
  std::optional<Monotonic> watch_refused_at_;  // the calendar gave no watch then
  std::shared_ptr<const void> calendar_watch_;
};

// The body of the "kova-due-watch" thread: a first tick a second after the
// start, then each tick when the last one says the next has work
// (next_tick_in), when the tasks, their deliveries or the local calendar
// are written, when the system calendar tells a change, or when a brief is
// due, until the announcer reports the stop, which ends the wait at once;
// spoken lines go to the announcer and reminders to `notifier` (none:
// notifications are unavailable).
void run(Announcer& announcer, store::SqliteStore store, std::filesystem::path data_dir,
         std::shared_ptr<os::Notifier> notifier,
         std::shared_ptr<presence::PresenceRuntime> presence);

}  // namespace kova::node_host::due_watch
