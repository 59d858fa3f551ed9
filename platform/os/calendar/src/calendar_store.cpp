#include "kova/os/calendar_store.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "kova/base/unicode.h"

namespace kova::os::calendar {
namespace {

namespace cal = contracts::calendar;
using contracts::Timestamp;

constexpr std::int64_t kDaySeconds = 86400;
// How long the user is given to answer the access request.
constexpr std::chrono::seconds kAccessTimeout{120};

// Whole seconds of a store date (rounded down); none when it is not finite
// or outside the instants a Timestamp holds.
std::optional<std::int64_t> whole_seconds(std::optional<double> date) {
  if (!date || !std::isfinite(*date)) return std::nullopt;
  const double floored = std::floor(*date);
  // Well inside the int64 range, and checked against the year range below.
  if (floored < -9.0e15 || floored > 9.0e15) return std::nullopt;
  const auto seconds = static_cast<std::int64_t>(floored);
  if (!Timestamp::from_parts(seconds, 0)) return std::nullopt;
  return seconds;
}

std::optional<Timestamp> instant(std::int64_t seconds) {
  return Timestamp::from_parts(seconds, 0);
}

// The offset of the process's time zone at `utc_seconds`; 0 when it cannot
// be read.
std::int64_t zone_offset(std::int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// The local midnight (as if UTC) of the local date of `utc_seconds`.
std::int64_t local_midnight(std::int64_t utc_seconds) {
  const std::int64_t local = utc_seconds + zone_offset(utc_seconds);
  return local - (((local % kDaySeconds) + kDaySeconds) % kDaySeconds);
}

bool blank(const std::optional<std::string>& text) {
  return !text || base::unicode::trim(*text).empty();
}

std::optional<std::uint32_t> alarm_minutes(const StoredAlarm& alarm) {
  if (alarm.absolute || !std::isfinite(alarm.offset) || alarm.offset > 0) return std::nullopt;
  const double minutes = std::round(alarm.offset / -60.0);  // half away from zero
  if (minutes < 0 || minutes > kMaxAlarmMinutes) return std::nullopt;
  return static_cast<std::uint32_t>(minutes);
}

std::optional<cal::Recurrence> recurrence_of(const std::vector<StoredRule>& rules) {
  if (rules.empty()) return std::nullopt;
  const StoredRule& rule = rules.front();
  cal::Recurrence recurrence;
  recurrence.frequency = static_cast<cal::RecurrenceFrequency>(std::clamp(rule.frequency, 0, 3));
  recurrence.interval = static_cast<std::uint16_t>(std::clamp(rule.interval, 1, 99));
  if (!rule.end_is_count) {
    if (auto seconds = whole_seconds(rule.end)) recurrence.until = instant(*seconds);
  }
  const bool plain = rule.interval >= 1 && rule.interval <= 99 && rules.size() == 1 &&
                     !rule.end_is_count && !rule.has_day_lists;
  recurrence.custom = !plain;
  return recurrence;
}

int span_number(cal::EventSpan span) {
  return span == cal::EventSpan::FutureEvents ? 1 : 0;
}

// A calendar a record names, checked for changes.
std::expected<StoredCalendar, CalendarError> writable_calendar(
    std::optional<StoredCalendar> found) {
  if (!found) return std::unexpected(CalendarError::NotFound);
  if (!found->writable) return std::unexpected(CalendarError::ReadOnly);
  return *std::move(found);
}

// The text a record writes: trimmed, none when blank.
std::optional<std::string> written_text(const std::string& text) {
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::int64_t> local_to_utc(std::int64_t local_seconds) {
  // The offsets around the time: one of them is in force at the instant.
  std::optional<std::int64_t> earliest;
  for (const std::int64_t probe :
       {local_seconds - 2 * kDaySeconds, local_seconds, local_seconds + 2 * kDaySeconds}) {
    const std::int64_t offset = zone_offset(probe);
    const std::int64_t candidate = local_seconds - offset;
    if (zone_offset(candidate) != offset) continue;
    if (!earliest || candidate < *earliest) earliest = candidate;
  }
  return earliest;
}

std::optional<cal::CalendarEvent> event_from_store(const StoredEvent& event) {
  const auto start = whole_seconds(event.start);
  const auto end = whole_seconds(event.end);
  if (!start || !end || !event.identifier) return std::nullopt;
  cal::CalendarEvent record;
  record.all_day = event.all_day;
  std::optional<Timestamp> first;
  std::optional<Timestamp> last;
  if (event.all_day) {
    const std::int64_t start_day = local_midnight(*start);
    const std::int64_t end_day = std::max(local_midnight(*end + 1), start_day + kDaySeconds);
    first = instant(start_day);
    last = instant(end_day);
  } else {
    first = instant(*start);
    last = instant(std::max(*end, *start + 60));
  }
  if (!first || !last) return std::nullopt;
  record.start = *first;
  record.end = *last;
  record.uid = *event.identifier;
  record.title = blank(event.title) ? std::string(kUntitled) : *event.title;
  record.location = event.location.value_or("");
  if (event.calendar) record.calendar = event.calendar->identifier;
  record.notes = event.notes.value_or("");
  for (const StoredAlarm& alarm : event.alarms) {
    if (auto minutes = alarm_minutes(alarm)) record.alarms.push_back(*minutes);
  }
  std::ranges::sort(record.alarms);
  record.alarms.erase(std::unique(record.alarms.begin(), record.alarms.end()), record.alarms.end());
  if (record.alarms.size() > 4) record.alarms.resize(4);
  if (event.availability == kAvailabilityFree) {
    record.availability = cal::EventAvailability::Free;
  } else if (event.availability != kAvailabilityNotSupported) {
    record.availability = cal::EventAvailability::Busy;
  }
  record.recurrence = recurrence_of(event.rules);
  if (!event.rules.empty() || event.detached) {
    if (auto seconds = whole_seconds(event.occurrence)) record.occurrence = instant(*seconds);
  }
  record.read_only = event_read_only(event);
  return record;
}

std::vector<cal::CalendarEvent> listed_events(const std::vector<StoredEvent>& events) {
  std::vector<cal::CalendarEvent> listed;
  for (const StoredEvent& event : events) {
    if (event.status == kEventCancelled) continue;
    if (auto record = event_from_store(event)) listed.push_back(*std::move(record));
  }
  return listed;
}

const StoredEvent* match_occurrence(const std::vector<StoredEvent>& items, const std::string& uid,
                                    Timestamp occurrence) {
  constexpr std::int64_t kNanos = Timestamp::kNanosPerSecond;
  for (const StoredEvent& item : items) {
    if (!item.identifier || *item.identifier != uid) continue;
    const auto seconds = whole_seconds(item.occurrence);
    if (!seconds) continue;
    // The difference in whole seconds, cut towards zero; the wanted time
    // keeps its nanoseconds.
    const std::int64_t apart = *seconds - occurrence.seconds();
    if (apart < -3 || apart > 3) continue;
    const std::int64_t nanos = apart * kNanos - static_cast<std::int64_t>(occurrence.nanos());
    const std::int64_t whole = nanos / kNanos;
    if (whole >= -1 && whole <= 1) return &item;
  }
  return nullptr;
}

bool event_read_only(const StoredEvent& event) noexcept {
  if (!event.calendar || !event.calendar->writable) return true;
  return event.organizer_is_me && !*event.organizer_is_me;
}

std::expected<void, CalendarError> apply_record(EventStore& store, StoredEvent& event,
                                                const cal::CalendarEvent& record) {
  const std::optional<cal::CalendarEvent> current = event_from_store(event);
  if (record.calendar && (!event.calendar || !current || current->calendar != record.calendar)) {
    auto calendar = writable_calendar(store.calendar_with_identifier(*record.calendar));
    if (!calendar) return std::unexpected(calendar.error());
    event.calendar = *std::move(calendar);
  }
  event.title = std::string(base::unicode::trim(record.title));
  event.location = written_text(record.location);
  event.notes = written_text(record.notes);
  event.all_day = record.all_day;
  if (record.all_day) {
    const auto start = local_to_utc(record.start.seconds());
    const auto end = local_to_utc(record.end.seconds());
    if (!start || !end) return std::unexpected(CalendarError::Invalid);
    event.start = static_cast<double>(*start);
    event.end = static_cast<double>(*end - 1);
  } else {
    event.start = static_cast<double>(record.start.seconds());
    event.end = static_cast<double>(record.end.seconds());
  }
  if (record.availability && (!current || current->availability != record.availability) &&
      event.availability != kAvailabilityNotSupported) {
    event.availability = *record.availability == cal::EventAvailability::Free ? kAvailabilityFree
                                                                              : kAvailabilityBusy;
  }
  if (!current || current->alarms != record.alarms) {
    event.alarms.clear();
    for (const std::uint32_t minutes : record.alarms) {
      event.alarms.push_back(
          StoredAlarm{.absolute = std::nullopt, .offset = -60.0 * static_cast<double>(minutes)});
    }
  }
  const std::optional<cal::Recurrence> now = current ? current->recurrence : std::nullopt;
  if (now == record.recurrence) return {};
  // A rule the record cannot express is never overwritten.
  if (now && now->custom) return {};
  if (!record.recurrence || record.recurrence->custom) {
    event.rules.clear();
    return {};
  }
  const cal::Recurrence& wanted = *record.recurrence;
  StoredRule rule;
  rule.frequency = static_cast<int>(wanted.frequency);
  rule.interval = std::clamp<int>(wanted.interval == 0 ? 1 : wanted.interval, 1, 99);
  if (wanted.until) rule.end = static_cast<double>(wanted.until->seconds());
  event.rules = {rule};
  return {};
}

CalendarStore::CalendarStore(std::unique_ptr<EventStore> store, UsageSource usage)
    : store_(std::move(store)), usage_(std::move(usage)) {}

Access CalendarStore::permission() {
  if (!store_->identified()) return Access::Unavailable;
  switch (store_->authorization()) {
    case kStatusNotDetermined:
      return Access::NotDetermined;
    case kStatusRestricted:
      return Access::Restricted;
    case kStatusDenied:
    case kStatusWriteOnly:
      return Access::Denied;
    case kStatusFullAccess:
      return Access::Granted;
    default:
      return Access::Unavailable;
  }
}

Access CalendarStore::request_access() {
  const Access now = permission();
  if (now != Access::NotDetermined) return now;
  if (!usage_declared(UsageKind::Calendar, usage_)) return Access::Undeclared;
  const std::optional<bool> answer = store_->request_access(kAccessTimeout);
  if (!answer) return Access::Unavailable;
  return *answer ? Access::Granted : Access::Denied;
}

std::expected<void, CalendarError> CalendarStore::gate() {
  switch (permission()) {
    case Access::Granted:
      return {};
    case Access::NotDetermined:
      return std::unexpected(CalendarError::NotDetermined);
    case Access::Denied:
    case Access::Restricted:
      return std::unexpected(CalendarError::Denied);
    case Access::Undeclared:
    case Access::Unavailable:
      break;
  }
  return std::unexpected(CalendarError::Unavailable);
}

std::expected<std::vector<CalendarInfo>, CalendarError> CalendarStore::list() {
  if (auto open = gate(); !open) return std::unexpected(open.error());
  std::vector<CalendarInfo> infos;
  for (const StoredCalendar& calendar : store_->calendars()) {
    infos.push_back(CalendarInfo{
        .identifier = calendar.identifier,
        .title = calendar.title,
        .source = calendar.source && !calendar.source->local ? calendar.source->title : "",
        .writable = calendar.writable,
    });
  }
  std::ranges::stable_sort(infos, [](const CalendarInfo& a, const CalendarInfo& b) {
    if (a.writable != b.writable) return a.writable;
    if (a.source != b.source) return a.source < b.source;
    return a.title < b.title;
  });
  return infos;
}

std::optional<std::string> CalendarStore::default_calendar() {
  auto calendar = store_->default_calendar();
  if (!calendar) return std::nullopt;
  return calendar->identifier;
}

std::expected<std::vector<cal::CalendarEvent>, CalendarError> CalendarStore::read_events(
    Timestamp start, Timestamp end) {
  if (auto open = gate(); !open) return std::unexpected(open.error());
  const std::optional<std::vector<StoredEvent>> stored =
      store_->events(static_cast<double>(start.seconds()), static_cast<double>(end.seconds()));
  if (!stored) return std::unexpected(CalendarError::Unavailable);
  std::vector<cal::CalendarEvent> events = listed_events(*stored);
  std::ranges::stable_sort(events, [](const cal::CalendarEvent& a, const cal::CalendarEvent& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.uid < b.uid;
  });
  if (events.size() > kMaxReadEvents) events.resize(kMaxReadEvents);
  return events;
}

std::expected<StoredEvent, CalendarError> CalendarStore::find(const std::string& uid,
                                                              std::optional<Timestamp> occurrence) {
  std::optional<StoredEvent> found = store_->event_with_identifier(uid);
  if (!found) return std::unexpected(CalendarError::NotFound);
  if (!occurrence) return *std::move(found);
  const double at = static_cast<double>(occurrence->seconds());
  const std::optional<std::vector<StoredEvent>> around =
      store_->events(at - static_cast<double>(kOccurrenceWindowSeconds),
                     at + static_cast<double>(kOccurrenceWindowSeconds));
  // A window that could not be read is no answer that the occurrence is gone.
  if (!around) return std::unexpected(CalendarError::Unavailable);
  const StoredEvent* match = match_occurrence(*around, uid, *occurrence);
  if (match == nullptr) return std::unexpected(CalendarError::NotFound);
  return *match;
}

std::expected<std::string, CalendarError> CalendarStore::save_event(
    const cal::CalendarEvent& record, cal::EventSpan span) {
  if (auto open = gate(); !open) return std::unexpected(open.error());
  if (base::unicode::trim(record.title).empty() || !(record.start < record.end)) {
    return std::unexpected(CalendarError::Invalid);
  }
  StoredEvent event;
  if (!record.uid.empty()) {
    auto found = find(record.uid, record.occurrence);
    if (!found) return std::unexpected(found.error());
    if (event_read_only(*found)) return std::unexpected(CalendarError::ReadOnly);
    event = *std::move(found);
  } else {
    auto calendar =
        writable_calendar(record.calendar ? store_->calendar_with_identifier(*record.calendar)
                                          : store_->default_calendar());
    if (!calendar) return std::unexpected(calendar.error());
    event.calendar = *std::move(calendar);
  }
  if (auto applied = apply_record(*store_, event, record); !applied) {
    return std::unexpected(applied.error());
  }
  std::optional<std::string> identifier = store_->save(event, span_number(span));
  if (!identifier) return std::unexpected(CalendarError::Unavailable);
  return *std::move(identifier);
}

std::expected<void, CalendarError> CalendarStore::remove_event(const std::string& uid,
                                                               std::optional<Timestamp> occurrence,
                                                               cal::EventSpan span) {
  if (auto open = gate(); !open) return std::unexpected(open.error());
  auto found = find(uid, occurrence);
  if (!found) return std::unexpected(found.error());
  if (event_read_only(*found)) return std::unexpected(CalendarError::ReadOnly);
  if (!store_->remove(*found, span_number(span))) {
    return std::unexpected(CalendarError::Unavailable);
  }
  return {};
}

std::expected<bool, CalendarError> CalendarStore::holds(const std::string& uid,
                                                        std::optional<Timestamp> occurrence) {
  if (auto open = gate(); !open) return std::unexpected(open.error());
  auto found = find(uid, occurrence);
  if (found) return true;
  if (found.error() == CalendarError::NotFound) return false;
  return std::unexpected(found.error());
}

std::shared_ptr<const void> CalendarStore::watch_changes(std::function<void()> changed) {
  return store_->watch_changes(std::move(changed));
}

std::unique_ptr<CalendarStore> system_calendar_store() {
  return std::make_unique<CalendarStore>(desktop_event_store(), build_usage_declarations());
}

}  // namespace kova::os::calendar
