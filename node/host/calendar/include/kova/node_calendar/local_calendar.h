// The local calendar: the user's events kept in one knowledge note of the
// store, for when the system calendar gives the assistant no access. Every
// change is a whole new document written through the engine; the calendar
// screen's requests read it, check the caller's revision and write it back.
//
//   auto calendar = local_calendar::read(store);          // events + revision
//   auto saved = local_calendar::save(store, intent_id, submitted_at, calendar->revision, events);
//   auto state = local_calendar::handle(store, {local_calendar::Save{...}}, today);
//
// The note: id uuid5(URL namespace, "kova:local-calendar:v1"), title
// "Календарь: локальный ICS", body {"version":1,"events":[...]} (compact, the
// events in their contract form). A body that breaks the rules (another
// title, version or key, events that fail the list validation) makes every
// request fail with "desktop.storage_unavailable" until a save with the
// note's revision replaces it; nothing is repaired.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_calendar/calendar_provider.h"
#include "kova/node_host/due_watch_ports.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::local_calendar {

using contracts::calendar::CalendarEvent;

inline constexpr std::string_view kNoteName = "kova:local-calendar:v1";
inline constexpr std::string_view kNoteTitle = "Календарь: локальный ICS";
inline constexpr std::size_t kMaxTasks = 1000;
inline constexpr std::string_view kDraftUid = "kova:draft";

// uuid5 of kNoteName in the RFC 4122 URL namespace.
[[nodiscard]] contracts::Uuid note_id() noexcept;

// Why a calendar request failed: class 0 is a calendar problem (code and
// detail below), class 2 a desktop failure whose kind is the detail.
//   0-5/0 the domain's validation; 4/0 also an empty or too long window, a
//   read-only event or a single occurrence saved locally; 7/0 an overlap
//   while conflicts are not allowed; 8/4 a stale revision; 12/4 no such
//   event to remove; 13/3 a local-only request while the system calendar
//   is in use.
struct CalendarFailure {
  std::uint8_t class_ = 2;
  std::uint8_t code = 0;
  std::uint8_t detail = 0;
  [[nodiscard]] static CalendarFailure problem(std::uint8_t code, std::uint8_t detail = 0) {
    return CalendarFailure{0, code, detail};
  }
  [[nodiscard]] static CalendarFailure desktop(DesktopFailureKind kind) {
    return CalendarFailure{2, 0, static_cast<std::uint8_t>(kind)};
  }
  friend bool operator==(const CalendarFailure&, const CalendarFailure&) = default;
};

struct LocalCalendar {
  std::vector<CalendarEvent> events;
  std::optional<std::uint64_t> revision;  // none before the first save
  friend bool operator==(const LocalCalendar&, const LocalCalendar&) = default;
};

// The document; a store failure or a damaged document is
// "desktop.storage_unavailable".
[[nodiscard]] std::expected<LocalCalendar, CalendarFailure> read(const store::SqliteStore& store);

// Replaces the document with `events` under `intent_id`, planned at
// `submitted_at` (canonical RFC 3339, else invalid input): a creation without
// `expected_revision`, else an update of that revision. The list validation's
// code is a problem; a title or body over the note's limits, or a revision
// outside 1 to 2^53 - 1, is invalid input; an operation that did not end is
// "desktop.storage_unavailable", one that did not succeed
// "desktop.operation_failed".
[[nodiscard]] std::expected<void, CalendarFailure> save(
    const store::SqliteStore& store, const contracts::Uuid& intent_id,
    std::string_view submitted_at, std::optional<std::uint64_t> expected_revision,
    const std::vector<CalendarEvent>& events);

// The events whose start is before `to` and whose end is after `from`, both
// strictly: an event ending exactly at `from` is not among them.
[[nodiscard]] std::vector<CalendarEvent> events_overlapping(std::span<const CalendarEvent> events,
                                                            contracts::Timestamp from,
                                                            contracts::Timestamp to);

using Conflict = std::pair<std::string, std::string>;
// The conflicts in which either event id is `uid`, byte for byte.
[[nodiscard]] std::vector<Conflict> conflicts_involving(std::span<const Conflict> conflicts,
                                                        std::string_view uid);

// The period the calendar screen shows around `day`: local midnight of the
// first day of the month before to that of the month two months after.
struct Window {
  contracts::Timestamp start;
  contracts::Timestamp end;
  friend bool operator==(const Window&, const Window&) = default;
};
[[nodiscard]] Window window(contracts::CivilDate day, std::int32_t offset_seconds);

// ---- the calendar screen's requests on the local calendar

struct Load {
  contracts::CivilDate day;
};
struct Preview {
  CalendarEvent event;
  contracts::CivilDate day;
};
struct Save {
  std::optional<std::uint64_t> expected_revision;
  std::string submitted_at;
  CalendarEvent event;
  contracts::Uuid intent_id;
  contracts::CivilDate day;
  bool conflicts_allowed = false;
};
struct Remove {
  std::optional<std::uint64_t> expected_revision;
  std::string submitted_at;
  std::string uid;
  contracts::Uuid intent_id;
  contracts::CivilDate day;
};
struct SaveLocal {
  std::optional<std::uint64_t> expected_revision;
  std::string submitted_at;
  std::vector<CalendarEvent> events;
  contracts::Uuid intent_id;
  bool conflicts_allowed = false;
};
// Shows `events` in place of the document's; nothing is saved.
struct PreviewLocal {
  std::vector<CalendarEvent> events;
};
// Shows the events of an iCalendar text; nothing is saved.
struct ImportIcs {
  std::string text;
};
// The document's events as iCalendar text.
struct ExportIcs {};
using Request =
    std::variant<Load, Preview, Save, Remove, SaveLocal, PreviewLocal, ImportIcs, ExportIcs>;

// What the screen shows: every event of the document (not cut to the
// window), their conflicts, its revision, and for Load the current tasks
// (the first 1000).
struct State {
  Window window;
  std::vector<CalendarEvent> events;
  std::vector<Conflict> conflicts;
  std::optional<std::uint64_t> revision;
  std::vector<contracts::day::TaskProjection> tasks;
  std::optional<std::string> export_ics;  // ExportIcs only
  friend bool operator==(const State&, const State&) = default;
};

// Serves one request on the local calendar; `today` is the local date now
// and `offset_seconds` the local offset in force. A Save or Remove answers
// as Load for its day; SaveLocal, PreviewLocal, ImportIcs and ExportIcs
// answer today's state (the document's revision, the given or imported
// events). The import's and the export's refusals are problems by the
// domain's codes.
[[nodiscard]] std::expected<State, CalendarFailure> handle(const store::SqliteStore& store,
                                                           const Request& request,
                                                           contracts::CivilDate today,
                                                           std::int32_t offset_seconds);

// The document's events for the due watch's alarm scan (marked local);
// none while the document cannot be read.
class Source final : public due_watch::CalendarSource {
 public:
  explicit Source(store::SqliteStore store) : store_(std::move(store)) {}
  [[nodiscard]] std::optional<due_watch::UpcomingEvents> upcoming(contracts::Timestamp from,
                                                                  contracts::Timestamp to) override;

 private:
  store::SqliteStore store_;
};

// The desktop calendar's access as the due watch chooses its calendar by
// it. One that has not answered is asked for its calendars as well: a
// service come back with none it may write lists them, and that answer
// settles its access until it tells more, so the watch is not woken every
// scan's spacing to choose again.
[[nodiscard]] AnsweredAccess watch_access(DesktopCalendar& desktop);

// The due watch's calendar, chosen anew for every scan: `system` while
// `access` says Granted, else the local document on `store`, read as
// provisional while the system calendar has not answered. Its change watch
// is the system calendar's.
class ChosenSource final : public due_watch::CalendarSource {
 public:
  ChosenSource(store::SqliteStore store, std::unique_ptr<due_watch::CalendarSource> system,
               std::function<AnsweredAccess()> access)
      : local_(std::move(store)), system_(std::move(system)), access_(std::move(access)) {}
  [[nodiscard]] std::optional<due_watch::UpcomingEvents> upcoming(contracts::Timestamp from,
                                                                  contracts::Timestamp to) override;
  [[nodiscard]] std::shared_ptr<const void> watch_changes(std::function<void()> changed) override {
    return system_ ? system_->watch_changes(std::move(changed)) : nullptr;
  }

 private:
  Source local_;
  std::unique_ptr<due_watch::CalendarSource> system_;
  std::function<AnsweredAccess()> access_;
};

}  // namespace kova::node_host::local_calendar
