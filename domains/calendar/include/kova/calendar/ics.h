// iCalendar text (RFC 5545) in and out: single, non-recurring events with
// UTC or whole-day times, a title, a location, a description and
// transparency.
//
//   auto text = TRY(ics_export::export_ics(events, now));   // CR LF lines, folded at 75 octets
//   auto back = TRY(ics_import::import_ics(text));          // the same events, see below
//
// The export writes no recurrence, alarms, calendar, occurrence or read-only
// mark, and the import trims white space from the ends of uid, title,
// location and notes; the rest comes back as it was.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kova/calendar/validation.h"

namespace kova::calendar::ics_export {

inline constexpr std::string_view kProductId = "-//Kova//Local Calendar//RU";

// The list as one iCalendar text, every event stamped with `stamp`; the
// error of validation::validate when the list does not pass it.
[[nodiscard]] std::expected<std::string, CalendarError> export_ics(
    const std::vector<contracts::calendar::CalendarEvent>& events, contracts::Timestamp stamp);

}  // namespace kova::calendar::ics_export

namespace kova::calendar::ics_import {

inline constexpr std::size_t kMaxTextBytes = 262'144;

// The events of the text in the order of their VEVENT blocks, or the first
// error met (nothing of a failing text is kept). Recurrence, alarms, time
// zones and unknown event properties are refused each with its own kind.
[[nodiscard]] std::expected<std::vector<contracts::calendar::CalendarEvent>, CalendarError>
import_ics(std::string_view text);

}  // namespace kova::calendar::ics_import
