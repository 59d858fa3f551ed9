// Sample calendar events shared by the calendar tests, with their exact
// written forms: the plain event writes only its six first
// keys, the full one every key.
#pragma once

#include <string>
#include <string_view>

#include "contract_test_values.h"
#include "kova/contracts/calendar.h"

namespace kova::contracts::calendar::samples {

inline constexpr std::string_view kPlainEventText =
    R"({"uid":"","title":"Standup","start":"2025-03-03T09:00:00Z",)"
    R"("end":"2025-03-03T09:15:00Z","allDay":false,"location":""})";

// A new event (empty uid) with nothing optional set.
inline CalendarEvent plain_event(std::string uid = "") {
  using test_values::at;
  return CalendarEvent{.uid = std::move(uid),
                       .title = "Standup",
                       .start = at("2025-03-03T09:00:00Z"),
                       .end = at("2025-03-03T09:15:00Z"),
                       .all_day = false,
                       .location = "",
                       .calendar = std::nullopt,
                       .notes = "",
                       .alarms = {},
                       .availability = std::nullopt,
                       .recurrence = std::nullopt,
                       .occurrence = std::nullopt,
                       .read_only = false};
}

inline constexpr std::string_view kFullEventText =
    R"({"uid":"EVT-1","title":"Планёрка \"A\"","start":"2025-03-03T09:00:00Z",)"
    R"("end":"2025-03-03T09:15:00.250Z","allDay":false,"location":"Room 4",)"
    R"("calendar":"Work","notes":"Bring\nslides","alarms":[15,60],"availability":"busy",)"
    R"("recurrence":{"frequency":"weekly","interval":2,"until":"2025-06-30T00:00:00Z",)"
    R"("custom":true},"occurrence":"2025-03-10T09:00:00Z","readOnly":true})";

// A saved occurrence of a weekly event with every member set.
inline CalendarEvent full_event() {
  using test_values::at;
  return CalendarEvent{
      .uid = "EVT-1",
      .title = "Планёрка \"A\"",
      .start = at("2025-03-03T09:00:00Z"),
      .end = at("2025-03-03T09:15:00.25Z"),
      .all_day = false,
      .location = "Room 4",
      .calendar = "Work",
      .notes = "Bring\nslides",
      .alarms = {15, 60},
      .availability = EventAvailability::Busy,
      .recurrence = Recurrence{RecurrenceFrequency::Weekly, 2, at("2025-06-30T00:00:00Z"), true},
      .occurrence = at("2025-03-10T09:00:00Z"),
      .read_only = true};
}

}  // namespace kova::contracts::calendar::samples
