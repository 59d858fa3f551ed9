#include "kova/node_due/due_watch.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <thread>
#include <variant>
#include <vector>

#include "brief.h"
#include "kova/contracts/day.h"
#include "kova/core/spoken_report.h"
#include "kova/engine/engine.h"
#include "kova/node_calendar/calendar_provider.h"
#include "kova/node_calendar/local_calendar.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/local_time.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/os/notifier.h"
#include "kova/phone_host/settings.h"
#include "kova/presence/runtime.h"
#include "kova/task_schema/delivery.h"
#include "kova/task_storage/reads.h"
#include "kova/tasks/planning.h"
#include "native_completion.h"

namespace kova::node_host::due_watch {
namespace {

namespace cd = contracts::day;
using task_schema::DeliveryChannel;
using task_schema::DeliveryErrorCode;
using task_schema::ReminderDelivery;

constexpr std::uint32_t kFiringPasses = 4;
constexpr std::uint32_t kDueBatch = 16;
constexpr std::uint32_t kClaimBatch = 4;
constexpr std::uint32_t kSweepBatch = 64;
constexpr std::uint32_t kMaxFailures = 5;
constexpr task_schema::DeliveryLease kClaimLease{30, 0};
constexpr std::chrono::seconds kSweepEvery{3600};
// How long after a system calendar gave no change watch it is asked again.
constexpr std::chrono::seconds kWatchAskAgain{3600};
constexpr std::array kWatchedChannels = {DeliveryChannel::notification, DeliveryChannel::speech};

bool is_conflict(const engine::EngineError& error) {
  return error.journal_failure() == engine::JournalFailure::Conflict;
}

// Closes a timer that has rung: it leaves the open tasks and is never
// overdue. The intent is named by the ringing, so a second close of one
// ringing is the same operation, answered from the journal.
void close_rung_timer(const store::SqliteStore& store, const cd::TaskProjection& timer,
                      SystemRuntime::Clock clock) {
  if (!kova::tasks::day::is_timer(timer) || timer.state != cd::TaskState::Open || !timer.due_at ||
      !timer.due_fired_at || timer.removed_at) {
    return;
  }
  const contracts::Uuid intent_id = contracts::Uuid::new_v5(
      timer.task_id.uuid(),
      "day.timer.close.v1:" +
          contracts::format_timestamp(*timer.due_at, contracts::TimestampForm::Millis));
  store::SqliteStore handle = store;
  with_host_engine(
      handle,
      [&](const engine::OperationEngine& engine) {
        host_effects::PlanningContext context = host_effects::planning_context(
            intent_id, host_effects::canonical_host_now(clock), host_effects::NoBinding{});
        if (!keep_stored_time(engine, context)) return;
        cd::Intent intent{cd::SetTaskStateIntent{intent_id, timer.task_id, timer.day_id,
                                                 timer.task_revision, cd::TaskState::Completed}};
        // A timer closed or changed meanwhile is left as it is.
        (void)engine.dispatch_intent_with_origin(
            types::OperationOrigin::manual(), contracts::Intent{std::move(intent)},
            context.for_domain(core::DayContext{timer.task_id, timer.day_id}));
      },
      clock);
}

std::optional<std::string> due_line(const cd::TaskProjection& task) {
  std::optional<core::SpeechLine> line = core::spoken_due_fired(task.title.str());
  if (!line) return std::nullopt;
  return std::move(*line).into_string();
}

}  // namespace

contracts::Uuid fire_intent_id(const contracts::TaskId& task_id, contracts::Timestamp due_at,
                               std::uint32_t attempt) {
  std::string name = "day.task.due.fire.v1:";
  name += contracts::format_timestamp(due_at, contracts::TimestampForm::Millis);
  if (attempt > 0) name += ":retry" + std::to_string(attempt);
  return contracts::Uuid::new_v5(task_id.uuid(), name);
}

std::string roll_due_text(contracts::Timestamp due) {
  // The RFC 3339 form with the fewest fraction digits, date and time apart
  // and the zone spelled out.
  std::string text = contracts::format_timestamp(due, contracts::TimestampForm::Automatic);
  const std::size_t t = text.find('T');
  if (t != std::string::npos) text[t] = ' ';
  if (!text.empty() && text.back() == 'Z') text.replace(text.size() - 1, 1, " UTC");
  return text;
}

std::optional<contracts::Timestamp> next_occurrence(contracts::Timestamp due,
                                                    cd::TaskRecurrence recurrence) {
  // The same local time of day on the local date one or seven days on: the
  // step is taken on the wall clock, never as elapsed hours.
  const std::optional<std::int32_t> offset = system_offset_at(due.seconds());
  if (!offset) return std::nullopt;
  const std::int64_t days = recurrence == cd::TaskRecurrence::Daily ? 1 : 7;
  return resolve_local_wall_time(SystemZone{}, due.seconds() + *offset + days * 86400, due.nanos());
}

void roll_next_occurrence(const store::SqliteStore& store, const std::filesystem::path& data_dir,
                          const cd::TaskProjection& task, SystemRuntime::Clock clock) {
  if (!task.recurrence || !task.due_at) return;
  const auto failed = [&] {
    node_runtime::diag::ryx_outcome::write(data_dir,
                                           node_runtime::diag::DayRecurrenceRollFailedEngine{});
  };
  const std::optional<contracts::Timestamp> next = next_occurrence(*task.due_at, *task.recurrence);
  if (!next) return failed();
  const time_t next_seconds = static_cast<time_t>(next->seconds());
  tm local{};
  if (localtime_r(&next_seconds, &local) == nullptr) return failed();
  const std::optional<contracts::CivilDate> day =
      contracts::CivilDate::from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (!day) return failed();

  std::string roll_name = "roll:";
  roll_name += *task.recurrence == cd::TaskRecurrence::Daily ? "Daily" : "Weekly";
  roll_name += ':';
  roll_name += roll_due_text(*task.due_at);
  const contracts::Uuid roll_id = contracts::Uuid::new_v5(task.task_id.uuid(), roll_name);
  const contracts::TaskId new_task(contracts::Uuid::new_v5(roll_id, "task"));

  store::SqliteStore handle = store;
  with_host_engine(
      handle,
      [&](const engine::OperationEngine& engine) {
        host_effects::PlanningContext context = host_effects::planning_context(
            roll_id, host_effects::canonical_host_now(clock), host_effects::NoBinding{});
        // A roll made before is answered from the journal.
        if (!keep_stored_time(engine, context)) return failed();
        cd::Intent intent{
            cd::CreateTaskIntent{roll_id, task.title, *next, task.recurrence, task.project_id}};
        const auto outcome = engine.dispatch_intent_with_origin(
            types::OperationOrigin::manual(), contracts::Intent{std::move(intent)},
            context.for_domain(core::DayContext{new_task, *day}));
        if (!outcome) {
          // The same roll planned before at another time: the task exists.
          if (!is_conflict(outcome.error())) failed();
          return;
        }
        const auto* ended = std::get_if<engine::TerminalOutcome>(&outcome->v);
        if (ended != nullptr &&
            (ended->replayed || ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded)) {
          return;
        }
        failed();
      },
      clock);
}

DueFireOutcome fire_due(const store::SqliteStore& store, const std::filesystem::path& data_dir,
                        const DueFireRequest& request, SystemRuntime::Clock clock) {
  store::SqliteStore handle = store;
  const DueFireOutcome dispatched = with_host_engine(
      handle,
      [&](const engine::OperationEngine& engine) -> DueFireOutcome {
        host_effects::PlanningContext context = host_effects::planning_context(
            request.intent_id, host_effects::canonical_host_now(clock), host_effects::NoBinding{});
        // A firing the journal holds already is answered with what it recorded.
        if (auto kept = keep_stored_time(engine, context); !kept) {
          return is_conflict(kept.error()) ? DueFireOutcome::Stale : DueFireOutcome::Failed;
        }

        cd::Intent intent{cd::FireTaskDueIntent{request.intent_id, request.task_id, request.day,
                                                request.expected_task_revision, request.due_at}};
        const auto outcome = engine.dispatch_intent_with_origin(
            types::OperationOrigin::manual(), contracts::Intent{std::move(intent)},
            context.for_domain(core::DayContext{request.task_id, request.day}));
        if (!outcome)
          return is_conflict(outcome.error()) ? DueFireOutcome::Stale : DueFireOutcome::Failed;
        const auto* ended = std::get_if<engine::TerminalOutcome>(&outcome->v);
        if (!ended) return DueFireOutcome::Failed;
        if (ended->receipt.outcome != contracts::ReceiptOutcome::Succeeded) {
          return ended->replayed ? DueFireOutcome::Stale : DueFireOutcome::Failed;
        }
        return DueFireOutcome::Fired;
      },
      clock);
  if (dispatched != DueFireOutcome::Fired) return dispatched;
  auto fired = store.with_connection([&](sql::Connection& db) {
    return task_storage::read_task_projection_v4(db, request.task_id);
  });
  if (!fired) {
    node_runtime::diag::ryx_outcome::write(data_dir,
                                           node_runtime::diag::DayRecurrenceRollFailedEngine{});
  } else if (*fired) {
    roll_next_occurrence(store, data_dir, **fired, clock);
  }
  return DueFireOutcome::Fired;
}

bool RetrySchedule::may_attempt(const Key& key, Monotonic now) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return true;
  if (found->second.failures > kMaxFailures) return false;
  return now >= found->second.next_attempt;
}

std::uint32_t RetrySchedule::attempt(const Key& key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? 0 : found->second.attempts;
}

namespace {

// Every entry but the one just added, as (next attempt, key) records: the
// ones the schedule may drop when it is over its capacity.
std::vector<std::pair<Monotonic, RetrySchedule::Key>> eviction_candidates(
    const std::map<RetrySchedule::Key, RetrySchedule::Entry>& entries,
    const RetrySchedule::Key& added) {
  std::vector<std::pair<Monotonic, RetrySchedule::Key>> records;
  records.reserve(entries.size());
  for (const auto& [key, entry] : entries) {
    if (key != added) records.emplace_back(entry.next_attempt, key);
  }
  return records;
}

}  // namespace

RetrySchedule::Entry& RetrySchedule::entry(const Key& key, Monotonic now) {
  auto [at, inserted] = entries_.try_emplace(key, Entry{now, 0, 0});
  if (inserted && entries_.size() > kCapacity) {
    auto others = eviction_candidates(entries_, key);
    std::sort(others.begin(), others.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; entries_.size() > kCapacity; ++i) entries_.erase(others[i].second);
  }
  return at->second;
}

void DueWatch::tick(contracts::Timestamp now, Monotonic monotonic) {
  left_work_ = true;  // until the tick ran through
  more_due_ = false;
  if (!last_sweep_ || monotonic - *last_sweep_ >= kSweepEvery) {
    (void)ports_.store.with_connection([&](sql::Connection& db) {
      return task_schema::sweep_terminal_reminder_deliveries(db, now, kSweepBatch);
    });
    last_sweep_ = monotonic;
  }
  if (!fire_passes(now, monotonic)) return;

  // Fired tasks whose deliveries were never written (an end between the
  // firing and the enqueue).
  auto unrepaired = ports_.store.with_connection([&](sql::Connection& db) {
    return task_schema::fired_due_without_delivery(db, now, kDueBatch);
  });
  if (unrepaired) {
    for (const cd::TaskProjection& task : *unrepaired) enqueue_delivery(task, now);
  }

  auto claimed = ports_.store.with_connection([&](sql::Connection& db) {
    return task_schema::claim_due_reminder_deliveries(db, kWatchedChannels, now, kClaimLease,
                                                      kClaimBatch);
  });
  if (!claimed) return;
  for (const ReminderDelivery& delivery : *claimed) deliver(delivery, now);
  left_work_ = more_due_ || !unrepaired || !unrepaired->empty() || claimed->size() >= kClaimBatch;
}

std::chrono::milliseconds DueWatch::next_tick_in(contracts::Timestamp now, Monotonic monotonic) {
  using std::chrono::milliseconds;
  milliseconds pause = kLongestPause;
  const auto within = [&](milliseconds after) {
    pause = std::clamp(after, milliseconds{0}, pause);
  };
  const auto until = [&](Monotonic at) { within(std::chrono::ceil<milliseconds>(at - monotonic)); };
  if (left_work_) within(kBusyPause);
  if (last_sweep_) until(*last_sweep_ + kSweepEvery);
  const auto until_moment = [&](contracts::Timestamp at) {
    const std::int64_t after_ms =
        (at.seconds() - now.seconds()) * 1000 +
        (static_cast<std::int64_t>(at.nanos()) - static_cast<std::int64_t>(now.nanos()) + 999'999) /
            1'000'000;
    within(milliseconds{std::max<std::int64_t>(after_ms, 1)});
  };
  // A calendar that did not answer is asked again on the scan's spacing.
  if (ports_.calendar != nullptr && !calendar_answered_ && next_scan_) until(*next_scan_);
  if (ports_.calendar != nullptr && calendar_answered_) {
    // The local calendar's writes wake the watch, and so do the changes a
    // watched system calendar tells; one that cannot tell them is read
    // again on the scan's spacing, and so is the local calendar read while
    // the system calendar had not answered, until it answers.
    if (next_scan_ && (alarm_events_provisional_ || (!alarm_events_local_ && !calendar_watch_))) {
      until(*next_scan_);
    }
    if (const std::optional<contracts::Timestamp> alarm = next_alarm_after(now)) {
      until_moment(*alarm);
    }
  }
  for (const auto& [key, entry] : retries_.entries()) {
    if (entry.failures <= kMaxFailures && entry.next_attempt > monotonic) until(entry.next_attempt);
  }
  auto next = ports_.store.with_connection(
      [&](sql::Connection& db) { return task_schema::next_due_watch_time(db, now); });
  if (!next) {
    within(kBusyPause);
  } else if (*next) {
    until_moment(**next);
  }
  return pause;
}

namespace {

constexpr std::uint32_t kDueWatchLongestOffset = 40320;  // minutes: four weeks

// The moment of an event's alarm `minutes` before its start; none beyond
// the longest offset or outside the time range.
std::optional<contracts::Timestamp> due_watch_alarm_at(
    const contracts::calendar::CalendarEvent& event, std::uint32_t minutes) {
  if (minutes > kDueWatchLongestOffset) return std::nullopt;
  return contracts::Timestamp::from_parts(event.start.seconds() - std::int64_t{minutes} * 60,
                                          event.start.nanos());
}

}  // namespace

void DueWatch::scan_alarms(contracts::Timestamp now, Monotonic monotonic) {
  constexpr std::chrono::seconds kScanEvery{30};
  constexpr std::int64_t kFirstLookBack = 300;
  // An alarm of an event beyond the horizon lies at least a day after the
  // read (29 days less the longest offset); the watch reads again sooner,
  // its pause being an hour at most.
  constexpr std::int64_t kHorizon = 29 * 86400;
  constexpr std::int64_t kKeepDelivered = 172800;
  const bool read_due =
      !next_scan_ || monotonic >= *next_scan_ || calendar_changed_ || calendar_change_told();
  const contracts::Timestamp window_start =
      last_scan_end_
          ? *last_scan_end_
          : *contracts::Timestamp::from_parts(now.seconds() - kFirstLookBack, now.nanos());
  // A window no read answered stays to be scanned: the alarms due while the
  // calendar could not be read are told by the first read that answers.
  last_scan_end_ = window_start;
  if (ports_.calendar == nullptr) return;
  const auto read = [&] {
    changes_read_ = changes_told_->load(std::memory_order_acquire);
    std::optional<UpcomingEvents> upcoming = ports_.calendar->upcoming(
        now, *contracts::Timestamp::from_parts(now.seconds() + kHorizon, now.nanos()));
    // A calendar that does not answer is asked again with the next tick
    // that has work of its own (the hourly sweep at the latest).
    calendar_answered_ = upcoming.has_value();
    alarm_events_.clear();
    if (!upcoming) return;
    alarm_events_ = std::move(upcoming->events);
    alarm_events_local_ = upcoming->local;
    alarm_events_provisional_ = upcoming->provisional;
  };
  if (read_due) {
    next_scan_ = monotonic + kScanEvery;
    calendar_changed_ = false;
    read();
    if (!calendar_answered_) return;
    if (alarm_events_local_) calendar_watch_.reset();
  } else if (!calendar_answered_) {
    return;
  }
  // While the system calendar has not answered, the window stays open for
  // it as well: its first answer tells the alarms due meanwhile (those of
  // the local calendar are told once each).
  if (!alarm_events_provisional_) last_scan_end_ = now;
  const auto speak_due = [&] {
    for (const contracts::calendar::CalendarEvent& event : alarm_events_) {
      if (event.start <= now) continue;
      for (const std::uint32_t minutes : event.alarms) {
        const std::optional<contracts::Timestamp> alarm = due_watch_alarm_at(event, minutes);
        if (!alarm || *alarm <= window_start || *alarm > now) continue;
        const contracts::Timestamp occurrence = event.occurrence.value_or(event.start);
        if (!delivered_alarms_.emplace(event.uid, occurrence.seconds(), minutes).second) continue;
        if (ports_.notifications != nullptr) {
          (void)os::deliver_calendar_reminder(
              [this](const os::Notification& shown) -> std::uint32_t {
                return completion::deliver_notification(*ports_.notifications, shown.title,
                                                        shown.body) ==
                               NotificationDelivery::Delivered
                           ? 1
                           : 0;
              },
              kReminderTitle, event.title);
        }
        show_fired_timer(minutes);
        if (std::optional<core::SpeechLine> line = core::spoken_event_due(event.title, minutes)) {
          if (ports_.offer) (void)ports_.offer(std::move(*line).into_string());
        }
      }
    }
  };
  speak_due();
  if (read_due && !alarm_events_local_ && !calendar_watch_ &&
      (!watch_refused_at_ || monotonic >= *watch_refused_at_ + kWatchAskAgain)) {
    // The system calendar is watched from its first read on, once what that
    // read made due is spoken; a read after the watch began sees what
    // changed in between. A calendar that cannot be watched is asked again
    // an hour later.
    calendar_watch_ = ports_.calendar->watch_changes([told = changes_told_, wake = ports_.wake] {
      told->fetch_add(1, std::memory_order_acq_rel);
      if (wake) wake();
    });
    watch_refused_at_ = calendar_watch_ ? std::nullopt : std::optional<Monotonic>(monotonic);
    if (calendar_watch_) {
      read();
      if (!calendar_answered_) return;
      speak_due();
    }
  }
  std::erase_if(delivered_alarms_,
                [&](const auto& key) { return std::get<1>(key) < now.seconds() - kKeepDelivered; });
}

std::optional<contracts::Timestamp> DueWatch::next_alarm_after(contracts::Timestamp now) const {
  // The scan's own rules: an alarm is spoken by the first scan at or after
  // its time while the event has not started, so one at the start itself
  // never is.
  std::optional<contracts::Timestamp> next;
  for (const contracts::calendar::CalendarEvent& event : alarm_events_) {
    if (event.start <= now) continue;
    const contracts::Timestamp occurrence = event.occurrence.value_or(event.start);
    for (const std::uint32_t minutes : event.alarms) {
      const std::optional<contracts::Timestamp> alarm = due_watch_alarm_at(event, minutes);
      if (!alarm || *alarm <= now || !(*alarm < event.start)) continue;
      if (next && !(*alarm < *next)) continue;
      if (delivered_alarms_.contains({event.uid, occurrence.seconds(), minutes})) continue;
      next = *alarm;
    }
  }
  return next;
}

void DueWatch::show_fired_timer(std::uint64_t number) {
  if (!ports_.presence) return;
  ports_.presence->publish_occurrence(
      presence::PresenceOccurrence::TimerFired,
      presence::PresenceSubject{.number = number, .timer_event = presence::TimerEventId::new_()});
}

bool DueWatch::fire_passes(contracts::Timestamp now, Monotonic monotonic) {
  for (std::uint32_t pass = 0; pass < kFiringPasses; ++pass) {
    auto due = ports_.store.with_connection(
        [&](sql::Connection& db) { return task_schema::due_tasks_to_fire(db, now, kDueBatch); });
    if (!due) return false;
    const cd::TaskProjection* chosen = nullptr;
    for (const cd::TaskProjection* task : kova::tasks::day::due_tasks(*due, now)) {
      if (retries_.may_attempt({task->task_id, *task->due_at}, monotonic)) {
        chosen = task;
        break;
      }
    }
    if (!chosen) return true;
    const RetrySchedule::Key key{chosen->task_id, *chosen->due_at};
    const DueFireRequest request{
        .intent_id = fire_intent_id(chosen->task_id, *chosen->due_at, retries_.attempt(key)),
        .task_id = chosen->task_id,
        .expected_task_revision = chosen->task_revision,
        .due_at = *chosen->due_at,
        .day = chosen->day_id};
    switch (fire_due(ports_.store, ports_.data_dir, request, ports_.clock)) {
      case DueFireOutcome::Fired: {
        retries_.erase(key);
        show_fired_timer(chosen->task_revision);
        if (std::optional<std::string> line = due_line(*chosen)) {
          if (ports_.offer) (void)ports_.offer(std::move(*line));
        }
        enqueue_delivery(*chosen, now);
        if (kova::tasks::day::is_timer(*chosen)) {
          auto rung = ports_.store.with_connection([&](sql::Connection& db) {
            return task_storage::read_task_projection_v4(db, chosen->task_id);
          });
          // Unread, it is closed by its deliveries.
          if (rung && *rung) close_rung_timer(ports_.store, **rung, ports_.clock);
        }
        break;
      }
      case DueFireOutcome::Stale: {
        RetrySchedule::Entry& entry = retries_.entry(key, monotonic);
        entry.attempts = entry.attempts == UINT32_MAX ? entry.attempts : entry.attempts + 1;
        break;
      }
      case DueFireOutcome::Failed: {
        RetrySchedule::Entry& entry = retries_.entry(key, monotonic);
        if (entry.failures < UINT32_MAX) ++entry.failures;
        if (entry.attempts < UINT32_MAX) ++entry.attempts;
        entry.next_attempt = monotonic + std::chrono::seconds(1U << std::min(entry.failures, 5U));
        return false;
      }
    }
  }
  // Every pass fired something: more may be due.
  more_due_ = true;
  return true;
}

void DueWatch::enqueue_delivery(const cd::TaskProjection& task, contracts::Timestamp now) {
  // "phone_push" joins once "phone.json" holds valid settings of the phone
  // link: the phone notifier claims those deliveries.
  std::vector<DeliveryChannel> channels(kWatchedChannels.begin(), kWatchedChannels.end());
  if (phone_host::phone_pushes_configured(ports_.data_dir)) {
    channels.push_back(DeliveryChannel::phone_push);
  }
  (void)ports_.store.with_connection([&](sql::Connection& db) {
    return task_schema::enqueue_reminder_deliveries(db, task, channels, now);
  });
}

void DueWatch::deliver(const ReminderDelivery& delivery, contracts::Timestamp now) {
  auto task = ports_.store.with_connection([&](sql::Connection& db) {
    return task_storage::read_task_projection_v4(db, delivery.task_id);
  });
  if (!task) return;  // unread: the claim runs out and counts the attempt
  const auto obsolete = [&] {
    (void)ports_.store.with_connection([&](sql::Connection& db) {
      return task_schema::obsolete_reminder_delivery(db, delivery, now);
    });
  };
  if (!*task) return obsolete();
  const cd::TaskProjection& current = **task;
  if (!kova::tasks::day::reminder_still_due(current, delivery.due_at)) return obsolete();
  // A timer rung but left open (the daemon ended before closing it) is
  // closed by its first delivery.
  close_rung_timer(ports_.store, current, ports_.clock);
  const auto fail = [&](DeliveryErrorCode code) {
    (void)ports_.store.fail_reminder_delivery(delivery, code, now);
  };
  if (delivery.channel == DeliveryChannel::notification) {
    // A notification is retried until it is shown. Not authorised is
    // recorded as refused; no server on the bus, a server that did not take
    // it, or an answer that does not come within its limit, as unresolved.
    // The title goes through the calendar alarm's own body rule: one that
    // is blank or too long for a notification posts nothing, and its
    // delivery is closed as one there is nothing to show for, never
    // retried and never counted as shown.
    if (ports_.notifications == nullptr) return fail(DeliveryErrorCode::attempt_unresolved);
    std::optional<NotificationDelivery> answer;
    (void)os::deliver_calendar_reminder(
        [&](const os::Notification& shown) -> std::uint32_t {
          answer = completion::deliver_notification(*ports_.notifications, shown.title, shown.body);
          return *answer == NotificationDelivery::Delivered ? 1 : 0;
        },
        kReminderTitle, current.title.str());
    if (!answer) return obsolete();
    switch (*answer) {
      case NotificationDelivery::Delivered:
        break;
      case NotificationDelivery::NotAuthorised:
        return fail(DeliveryErrorCode::native_refused);
      case NotificationDelivery::Failed:
        return fail(DeliveryErrorCode::attempt_unresolved);
    }
    (void)ports_.store.accept_reminder_delivery(delivery, now);
    return;
  }
  // A task fired in this tick has its line offered again for its speech
  // delivery: the firing's line may have been dropped by a full queue.
  std::optional<std::string> line = due_line(current);
  if (line && ports_.offer && ports_.offer(std::move(*line))) {
    (void)ports_.store.accept_reminder_delivery(delivery, now);
  } else {
    fail(DeliveryErrorCode::native_unavailable);
  }
}

void run(Announcer& announcer, store::SqliteStore store, std::filesystem::path data_dir,
         std::shared_ptr<os::Notifier> notifier,
         std::shared_ptr<presence::PresenceRuntime> presence) {
  const auto offer = [&announcer](std::string line) { return announcer.offer(std::move(line)); };
  const store::SqliteStore store_handle = store;
  // The desktop's calendar while it grants access, else the local calendar
  // document, chosen anew for every scan as the calendar screens choose.
  // The local one read while the desktop's has not answered is read as
  // provisional: the choice is made again soon.
  const std::shared_ptr<DesktopCalendar> system_port = desktop_calendar(kCalendarPatience);
  const std::unique_ptr<CalendarSource> calendar = std::make_unique<local_calendar::ChosenSource>(
      store_handle, system_calendar_source(),
      [system_port] { return local_calendar::watch_access(*system_port); });
  const std::function<void()> wake = announcer.waker();
  DueWatch watch(Ports{.store = std::move(store),
                       .data_dir = data_dir,
                       .notifications = notifier != nullptr
                                            ? completion::bus_notifications(std::move(notifier))
                                            : nullptr,
                       .offer = offer,
                       .calendar = calendar.get(),
                       .presence = std::move(presence),
                       .wake = wake});
  brief::BriefState brief_state = brief::load_brief_state(data_dir / brief::kBriefFileName);
  // Written tasks and deliveries end the pause: a new due time may come first.
  // The count is shared with the listener, which a writer may still be
  // running as this thread ends.
  const auto writes = std::make_shared<std::atomic<std::uint64_t>>(0);
  const std::shared_ptr<const void> listening =
      store_handle.on_table_writes({"task_current", "reminder_deliveries"}, [writes, wake] {
        writes->fetch_add(1, std::memory_order_acq_rel);
        wake();
      });
  // The local calendar is a note of the store: a write to the notes makes
  // the next scan read it again, so an alarm it adds or moves is slept to.
  const auto calendar_writes = std::make_shared<std::atomic<std::uint64_t>>(0);
  const std::shared_ptr<const void> calendar_listening =
      store_handle.on_table_writes({"knowledge_notes"}, [calendar_writes, wake] {
        calendar_writes->fetch_add(1, std::memory_order_acq_rel);
        wake();
      });
  // A change the system calendar tells ends the pause as well.
  const auto written_since = [&writes, &calendar_writes, &watch](std::uint64_t seen,
                                                                 std::uint64_t calendar_seen) {
    return [&writes, &calendar_writes, &watch, seen, calendar_seen] {
      return writes->load(std::memory_order_acquire) != seen ||
             calendar_writes->load(std::memory_order_acquire) != calendar_seen ||
             watch.calendar_change_told();
    };
  };
  std::uint64_t calendar_read = 0;

  using WallClock = std::chrono::system_clock;
  if (announcer.sleep_until(WallClock::now() + std::chrono::seconds(1))) return;
  WallClock::time_point next_brief = WallClock::now();
  for (;;) {
    // Read before the tick: a write during it (the tick's own among them)
    // brings one more tick.
    const std::uint64_t seen = writes->load(std::memory_order_acquire);
    const std::uint64_t calendar_seen = calendar_writes->load(std::memory_order_acquire);
    if (calendar_seen != calendar_read) {
      watch.calendar_changed();
      calendar_read = calendar_seen;
    }
    const contracts::Timestamp now = SystemRuntime{}.now();
    const Monotonic monotonic = std::chrono::steady_clock::now();
    watch.tick(now, monotonic);
    watch.scan_alarms(now, monotonic);
    if (WallClock::now() >= next_brief) {
      const core::LocalNow local = local_now();
      brief::brief_check(brief_state, store_handle, {local.utc, local.offset_seconds}, offer);
      // When the next check has something to decide, measured from the end
      // of this check.
      next_brief =
          WallClock::now() +
          brief::next_look_in(brief_state, {local.utc, local.offset_seconds}, system_offset_at);
    }
    const WallClock::time_point next_tick = WallClock::now() + watch.next_tick_in(now, monotonic);
    if (announcer.sleep_until(std::min(next_tick, next_brief),
                              written_since(seen, calendar_seen))) {
      break;
    }
  }
}

}  // namespace kova::node_host::due_watch
