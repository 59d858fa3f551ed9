// The node's calendar provider: what the calendar screens ask of the
// local-domains reader. It reads a window of events around a moment from the
// system calendar, asks for calendar access or opens its settings, and runs
// calendar operations (save or remove an event) through the engine over the
// host's effects.
//
//   CalendarProviderReply reply = calendar_provider_job(store, calendar, request);
//
// A calendar operation writes its operation id into "calendar-operation.json"
// in the data folder (operation_file.h) just before the dispatch, so that an
// operation a stop interrupted can be looked up afterwards instead of being
// repeated. The file is replaced by the next operation and never removed.
//
// The system calendar sits behind the node host's CalendarPort.
// desktop_calendar() reads it through the platform's calendar store (kova/os/calendar_store.h): the
// desktop's Evolution Data Server. Without it, access is unknown and every
// snapshot is empty and carries that state.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/calendar/scene.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/node_host/calendar_port.h"
#include "kova/node_host/due_watch_ports.h"
#include "kova/node_host/system_runtime.h"

namespace kova::engine {
class OperationEngine;
}
namespace kova::store {
class SqliteStore;
}

namespace kova::node_host {

// The operation file of calendar operations, directly in the data folder.
inline constexpr std::string_view kCalendarOperationFileName = "calendar-operation.json";

// The desktop's calendar through the platform's calendar store, which the
// node host reads as its system calendar (calendar_port.h). A request for
// access asks nobody and the settings do not open; without Evolution Data
// Server access is Unknown and every read fails.
//
// A call waits for the service no longer than `patience`; one that did not
// answer by then leaves the calendar not answering: every call fails at once
// (access reads as it last did) until the service answers again, which is
// asked beside the caller.
inline constexpr std::chrono::milliseconds kCalendarPatience{1500};

// The desktop calendar's access as permission() reads it, and whether the
// calendar answered the call: false while its access is not known yet (the
// service has never answered in time) or while it is not answering, when
// the access is as it last read. A machine without the service answers at
// once, that the access is unknown.
struct AnsweredAccess {
  CalendarAccess access = CalendarAccess::Unknown;
  bool answered = false;
  friend bool operator==(const AnsweredAccess&, const AnsweredAccess&) = default;
};
class DesktopCalendar : public CalendarPort {
 public:
  [[nodiscard]] virtual AnsweredAccess answered_permission() = 0;
};

[[nodiscard]] std::shared_ptr<CalendarPort> desktop_calendar();
[[nodiscard]] std::shared_ptr<DesktopCalendar> desktop_calendar(std::chrono::milliseconds patience);

namespace due_watch {
// The desktop calendar's events (kova/os/calendar_store.h), with a store of
// the calling thread's own; on this platform it never answers.
[[nodiscard]] std::unique_ptr<CalendarSource> system_calendar_source();
}  // namespace due_watch

namespace calendar_requests {
// Read the operation file and report the operation it records.
struct CheckRecorded {
  friend bool operator==(const CheckRecorded&, const CheckRecorded&) = default;
};
// Read the calendars and the events around the moment.
struct Snapshot {
  contracts::Timestamp moment;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
// Ask for calendar access, then a snapshot.
struct RequestAccess {
  contracts::Timestamp moment;
  friend bool operator==(const RequestAccess&, const RequestAccess&) = default;
};
// Open the calendar privacy settings, then a snapshot.
struct OpenSettings {
  contracts::Timestamp moment;
  friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
};
// Run a save or removal of an event.
struct Submit {
  contracts::calendar::Intent intent;
  friend bool operator==(const Submit&, const Submit&) = default;
};
// Answer a pending confirmation.
struct Decide {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const Decide&, const Decide&) = default;
};
// Where an operation stands.
struct Status {
  contracts::OperationId operation;
  friend bool operator==(const Status&, const Status&) = default;
};
}  // namespace calendar_requests

// The request and reply variants' copies, moves and equality are compiled
// once, in calendar_provider.cpp.
struct CalendarProviderRequest {
  KOVA_COMPILED_VARIANT(Kind, calendar_requests::CheckRecorded, calendar_requests::Snapshot,
                        calendar_requests::RequestAccess, calendar_requests::OpenSettings,
                        calendar_requests::Submit, calendar_requests::Decide,
                        calendar_requests::Status);
  Kind v;
  friend bool operator==(const CalendarProviderRequest&, const CalendarProviderRequest&) = default;
};

namespace calendar_replies {
// The calendars and events read; empty lists and no default calendar unless
// access is Granted.
struct Snapshot {
  std::vector<CalendarInfo> calendars;
  std::vector<contracts::calendar::CalendarEvent> events;
  std::optional<std::string> default_calendar;
  CalendarAccess access = CalendarAccess::Unknown;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct Status {
  contracts::OperationStatusProjection status;
  friend bool operator==(const Status&, const Status&) = default;
};
// The engine holds no such operation, or could not tell.
struct Unknown {
  contracts::OperationId operation;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
// No data folder, no readable operation file, the file could not be
// written, or the snapshot could not be taken.
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
}  // namespace calendar_replies

struct CalendarProviderReply {
  KOVA_COMPILED_VARIANT(Kind, calendar_replies::Snapshot, calendar_replies::Status,
                        calendar_replies::Unknown, calendar_replies::Unavailable);
  Kind v;
  friend bool operator==(const CalendarProviderReply&, const CalendarProviderReply&) = default;
};

// Half the window a snapshot reads on either side of its moment: 7 days.
inline constexpr std::int64_t kCalendarHalfWindowSeconds = 604800;

// Without Granted access: an empty snapshot with that state, and the store is
// not read. Otherwise the calendars, the default calendar and the events from
// `moment` - 7 days to `moment` + 7 days; Unavailable when any read fails or
// the window falls outside the time range.
[[nodiscard]] CalendarProviderReply calendar_snapshot(CalendarPort& calendar,
                                                      contracts::Timestamp moment);

// Status with where the operation stands; Unknown when the engine holds none
// or fails.
[[nodiscard]] CalendarProviderReply calendar_status_reply(const engine::OperationEngine& engine,
                                                          const contracts::OperationId& operation);

// The time a submit of the operation plans with: the stored plan's planning
// time when the engine holds a plan for `operation`, else `now`; the engine's
// failure to look the plan up when it fails.
[[nodiscard]] std::expected<contracts::Timestamp, calendar_replies::Unknown> calendar_submit_time(
    const engine::OperationEngine& engine, const contracts::OperationId& operation,
    contracts::Timestamp now);

// Serves one request on a clone of `store`, with an engine over the host's
// effects and the data folder looked up anew. A submit plans with the
// operation and plan ids derived from the intent id ("operation", "plan")
// and the time `clock` gives cut to milliseconds, or the stored plan's time
// when the engine already holds one for that operation, so a repeated submit
// is the same request; the plan lookup failing answers Unknown and nothing
// is dispatched. The operation file is written before the dispatch; when it
// cannot be, nothing is dispatched. The dispatch's own result is dropped: the
// status read after it tells what happened.
[[nodiscard]] CalendarProviderReply calendar_provider_job(
    const store::SqliteStore& store, CalendarPort& calendar, const CalendarProviderRequest& request,
    SystemRuntime::Clock clock = &SystemRuntime::system_now);

}  // namespace kova::node_host
