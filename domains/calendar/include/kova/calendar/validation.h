// The rules one calendar event and one list of events must pass before
// anything saves, imports, exports or plans with them, the rule that decides
// whether an event occupies time, and the overlap test between events.
//
//   TRY(validation::validate(events));             // Invalid or TooLarge
//   for (auto& [a, b] : validation::conflicts(events)) ...
//
// Start and end carry no zone: they are compared as they stand.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/calendar.h"

namespace kova::calendar {

// The error kinds of the whole calendar domain; the position is the code
// the node's calendar integration receives.
enum class CalendarError : std::uint8_t {
  RecurrenceUnsupported,  // an imported event carries recurrence data
  TimeZoneUnsupported,    // an imported time names a zone or has another shape
  AlarmsUnsupported,      // an imported event holds an alarm component
  PropertyUnsupported,    // an imported event holds an unknown property
  Invalid,                // a rule of an event, a list or the import is broken
  TooLarge,               // a list or a text is over its limit
};

inline constexpr std::size_t kMaxEvents = 64;
inline constexpr std::size_t kMaxUidBytes = 256;
inline constexpr std::size_t kMaxTitleChars = 600;
inline constexpr std::size_t kMaxLocationChars = 600;
inline constexpr std::size_t kMaxNotesChars = 4000;
inline constexpr std::int64_t kMaxEventSeconds = 31'708'799;  // under 367 days
inline constexpr std::size_t kMaxAlarms = 4;
inline constexpr std::uint32_t kMaxAlarmMinutes = 40'320;  // 28 days
inline constexpr std::size_t kMaxListJsonChars = 60'000;

}  // namespace kova::calendar

namespace kova::calendar::validation {

// Success or Invalid; an empty uid passes here.
[[nodiscard]] std::expected<void, CalendarError> validate_event(
    const contracts::calendar::CalendarEvent& event);

// TooLarge over 64 events (before anything else); then, in order, a repeated
// or empty uid or an invalid event gives Invalid; finally the list's compact
// JSON text over 60000 characters gives TooLarge.
[[nodiscard]] std::expected<void, CalendarError> validate(
    const std::vector<contracts::calendar::CalendarEvent>& events);

// True when the event occupies time: busy, or availability unset and not all-day.
[[nodiscard]] bool blocks(const contracts::calendar::CalendarEvent& event) noexcept;

// Every pair of blocking events whose half-open intervals overlap, as the
// uids (earlier position first), in the order found. Events with equal uids
// never conflict. Never fails and does not validate.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> conflicts(
    const std::vector<contracts::calendar::CalendarEvent>& events);

}  // namespace kova::calendar::validation
