// The calendar store: the road to the system's calendar. It reports and
// requests calendar access, lists the calendars, names the default one,
// reads the events of a time range as CalendarEvent records, and saves or
// removes one event (or one occurrence of a repeating event).
//
//   auto store = calendar::system_calendar_store();
//   auto events = store->read_events(from, to);   // Unavailable without EDS
//
// The record rules (how a stored event reads as a record, how a record is
// written back without overwriting what it cannot express, which occurrence
// a time names) sit on EventStore, a small interface shaped like a system
// event store. On Linux that store is Evolution Data Server; without it the
// store has no identity, so access is unavailable and every gated operation
// fails with Unavailable. Tests drive the rules through a scripted
// EventStore, and the desktop store through a private EDS.
//
// Every operation is synchronous and runs on the calling thread; a
// CalendarStore is used by one thread at a time. The one exception is the
// change watch (watch_changes), whose calls come on a thread of the store's.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/timestamp.h"
#include "kova/os/permissions.h"

namespace kova::os::calendar {

// The calendar access as the store reports it.
enum class Access : std::uint8_t {
  Granted,
  Denied,
  NotDetermined,
  Restricted,
  Undeclared,   // this build does not declare why it uses the calendar
  Unavailable,  // nothing to ask: no identity, no answer, an unknown status
};

// Why a calendar operation did not run.
enum class CalendarError : std::uint8_t {
  NotDetermined,  // access has not been asked for
  Denied,         // access refused, restricted or write-only
  ReadOnly,       // the calendar or the event may not be changed
  NotFound,       // no such event, occurrence or calendar
  Invalid,        // a blank title, an end not after the start, a local time that does not exist
  Unavailable,    // no usable calendar service, or the store refused the change
};

struct CalendarInfo {
  std::string identifier;
  std::string title;
  std::string source;  // the account's title; empty for a calendar on this computer
  bool writable = false;
  friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

// ---------------------------------------------------------------- the event store

// The store's authorization statuses.
inline constexpr int kStatusNotDetermined = 0;
inline constexpr int kStatusRestricted = 1;
inline constexpr int kStatusDenied = 2;
inline constexpr int kStatusFullAccess = 3;
inline constexpr int kStatusWriteOnly = 4;
// An event's status value for a cancelled event.
inline constexpr int kEventCancelled = 3;
// Availability values: not supported, busy, free (tentative and
// unavailable read as busy).
inline constexpr int kAvailabilityNotSupported = -1;
inline constexpr int kAvailabilityBusy = 0;
inline constexpr int kAvailabilityFree = 1;

struct StoredCalendar {
  struct Source {
    std::string title{};
    bool local = false;  // a calendar kept on this computer
    friend bool operator==(const Source&, const Source&) = default;
  };
  std::string identifier{};
  std::string title{};
  std::optional<Source> source{};
  bool writable = false;
  friend bool operator==(const StoredCalendar&, const StoredCalendar&) = default;
};

// Dates are seconds since 1970 as the store keeps them (not necessarily
// whole, finite or in range).
struct StoredAlarm {
  std::optional<double> absolute{};  // an alarm at a fixed time
  double offset = 0;                 // seconds relative to the start, negative before it
  friend bool operator==(const StoredAlarm&, const StoredAlarm&) = default;
};

struct StoredRule {
  int frequency = 0;  // daily 0, weekly 1, monthly 2, yearly 3
  int interval = 1;
  std::optional<double> end{};  // the end date
  bool end_is_count = false;    // the rule ends after a number of occurrences
  // The rule names days of the week or month, months, weeks, days of the
  // year or set positions.
  bool has_day_lists = false;
  friend bool operator==(const StoredRule&, const StoredRule&) = default;
};

struct StoredEvent {
  std::optional<std::string> identifier{};
  std::optional<std::string> title{};
  std::optional<double> start{};
  std::optional<double> end{};
  bool all_day = false;
  std::optional<std::string> location{};
  std::optional<std::string> notes{};
  std::optional<StoredCalendar> calendar{};
  std::vector<StoredAlarm> alarms{};
  int availability = kAvailabilityBusy;
  std::vector<StoredRule> rules{};
  bool detached = false;               // an occurrence changed apart from its series
  std::optional<double> occurrence{};  // the scheduled start of this occurrence
  int status = 0;
  std::optional<bool> organizer_is_me{};  // none: no organizer, or the store cannot tell
  // What the store kept of the event it read, for writing it back; null for
  // a new event. Only the store that read the event looks inside.
  std::shared_ptr<const void> native{};
  friend bool operator==(const StoredEvent&, const StoredEvent&) = default;
};

// A system event store, seen through what the calendar store reads and
// writes.
class EventStore {
 public:
  virtual ~EventStore() = default;
  // Whether this process has the application identity the system grants
  // access to.
  [[nodiscard]] virtual bool identified() = 0;
  [[nodiscard]] virtual int authorization() = 0;
  // Asks the user; none when no answer came within `timeout`.
  [[nodiscard]] virtual std::optional<bool> request_access(std::chrono::seconds timeout) = 0;
  [[nodiscard]] virtual std::vector<StoredCalendar> calendars() = 0;
  [[nodiscard]] virtual std::optional<StoredCalendar> default_calendar() = 0;
  [[nodiscard]] virtual std::optional<StoredCalendar> calendar_with_identifier(
      const std::string& identifier) = 0;
  // The events of every calendar that overlap [start, end], in the store's
  // order; none when the store could not be read.
  [[nodiscard]] virtual std::optional<std::vector<StoredEvent>> events(double start,
                                                                       double end) = 0;
  [[nodiscard]] virtual std::optional<StoredEvent> event_with_identifier(
      const std::string& identifier) = 0;
  // Commits `event` (span 0: this event, 1: future events); its identifier,
  // or none when the store refused it or gave none.
  [[nodiscard]] virtual std::optional<std::string> save(const StoredEvent& event, int span) = 0;
  [[nodiscard]] virtual bool remove(const StoredEvent& event, int span) = 0;
  // Calls `changed` whenever an event of an enabled calendar is added,
  // changed or removed, and whenever the list of calendars changes; never
  // while nothing changes. The calls come on a thread of the store's, one
  // at a time, from the return of this call on. Dropping the watch, or the
  // store, ends them: none begins after that returns (so `changed` must not
  // drop the watch). None when the store cannot tell changes.
  [[nodiscard]] virtual std::shared_ptr<const void> watch_changes(std::function<void()> changed) {
    (void)changed;
    return nullptr;
  }
};

// ---------------------------------------------------------------- the record rules

// The most events a read gives, and the longest alarm offset it keeps.
inline constexpr std::size_t kMaxReadEvents = 2000;
inline constexpr std::uint32_t kMaxAlarmMinutes = 40320;
// How far around an occurrence time the store is asked for it: two days.
inline constexpr std::int64_t kOccurrenceWindowSeconds = 172800;
// The title of an event whose title is blank.
inline constexpr std::string_view kUntitled = "(без названия)";

// `event` as a record; none when it has no identifier or a start or end
// that is missing, not finite or out of range. All-day dates are local
// midnights of the process's time zone, the end exclusive.
[[nodiscard]] std::optional<contracts::calendar::CalendarEvent> event_from_store(
    const StoredEvent& event);

// The events of a store read as records, in order: cancelled and
// unreadable ones left out.
[[nodiscard]] std::vector<contracts::calendar::CalendarEvent> listed_events(
    const std::vector<StoredEvent>& events);

// The first of `items` whose identifier is `uid` and whose occurrence
// starts less than two seconds from `occurrence`.
[[nodiscard]] const StoredEvent* match_occurrence(const std::vector<StoredEvent>& items,
                                                  const std::string& uid,
                                                  contracts::Timestamp occurrence);

// Writes `record` onto `event`, only where it differs from what the event
// holds now; a recurrence rule the record cannot express is never
// overwritten. ReadOnly or NotFound for a calendar it names, Invalid for an
// all-day date whose local midnight does not exist.
[[nodiscard]] std::expected<void, CalendarError> apply_record(
    EventStore& store, StoredEvent& event, const contracts::calendar::CalendarEvent& record);

// Whether `event` may not be changed: no calendar, a calendar that refuses
// changes, or an organizer other than the user.
[[nodiscard]] bool event_read_only(const StoredEvent& event) noexcept;

// The UTC instant of a local date-time (given as if it were UTC) in the
// process's time zone: the earlier one when it occurs twice, none when it
// does not exist.
[[nodiscard]] std::optional<std::int64_t> local_to_utc(std::int64_t local_seconds);

// ---------------------------------------------------------------- the store

class CalendarStore {
 public:
  // `usage` tells whether this build declares its calendar use.
  CalendarStore(std::unique_ptr<EventStore> store, UsageSource usage);

  [[nodiscard]] Access permission();
  // Asks for access when it was never asked (at most 120 s); otherwise the
  // state as it is.
  [[nodiscard]] Access request_access();
  // Writable calendars first, then by source, then by title.
  [[nodiscard]] std::expected<std::vector<CalendarInfo>, CalendarError> list();
  // The calendar new events go to; the caller has checked access.
  [[nodiscard]] std::optional<std::string> default_calendar();
  // The events between `start` and `end` (the caller keeps the span within
  // 120 days), sorted by start, end and uid, at most 2000.
  [[nodiscard]] std::expected<std::vector<contracts::calendar::CalendarEvent>, CalendarError>
  read_events(contracts::Timestamp start, contracts::Timestamp end);
  // Saves `event` (a new one when its uid is empty); the stored identifier.
  [[nodiscard]] std::expected<std::string, CalendarError> save_event(
      const contracts::calendar::CalendarEvent& event, contracts::calendar::EventSpan span);
  [[nodiscard]] std::expected<void, CalendarError> remove_event(
      const std::string& uid, std::optional<contracts::Timestamp> occurrence,
      contracts::calendar::EventSpan span);
  // Whether the store holds the event (or that occurrence of it) now, read
  // afresh: how a save or a removal is checked.
  [[nodiscard]] std::expected<bool, CalendarError> holds(
      const std::string& uid, std::optional<contracts::Timestamp> occurrence);
  // The event store's change watch (EventStore::watch_changes); none when
  // it cannot tell changes.
  [[nodiscard]] std::shared_ptr<const void> watch_changes(std::function<void()> changed);

 private:
  [[nodiscard]] std::expected<void, CalendarError> gate();
  [[nodiscard]] std::expected<StoredEvent, CalendarError> find(
      const std::string& uid, std::optional<contracts::Timestamp> occurrence);

  std::unique_ptr<EventStore> store_;
  UsageSource usage_;
};

// The desktop's calendar store: Evolution Data Server (the store of GNOME
// Calendar, Evolution and the shell's clock) on the session bus. It is
// identified when the source registry answers, and grants access while at
// least one enabled calendar takes changes. An event's identifier is its
// calendar's source uid, "/" and its iCalendar uid; the events of a range are
// the instances EDS expands. Without a session bus or a registry on it,
// nothing is identified. Its change watch holds a view of every enabled
// calendar on a thread of its own ("kova-eds-watch") and follows the source
// registry; it is none when no view could be made. Each operation, and the
// watch's making of its views, ends within seconds whatever the service
// does: a calendar that did not answer by then makes reads fail (and a save
// or removal in doubt) and is not asked again for a while.
[[nodiscard]] std::unique_ptr<EventStore> desktop_event_store();
// Whether the settings schemas that the desktop's calendar service and its
// clients read are installed ("org.gnome.evolution-data-server" and its
// kin, in Debian's evolution-data-server-common): without them the desktop
// store is never identified, though the service may run.
[[nodiscard]] bool desktop_calendar_schemas_installed();
// Whether the desktop's calendar service (its source registry) runs on the
// session bus or the bus can start it: false on a desktop without it.
[[nodiscard]] bool desktop_calendar_service_on_bus();

// The calendar store of this computer over desktop_event_store(): without
// Evolution Data Server, access is unavailable and every gated operation
// fails with Unavailable.
[[nodiscard]] std::unique_ptr<CalendarStore> system_calendar_store();

}  // namespace kova::os::calendar
